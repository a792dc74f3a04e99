// focusctl's text output: bytes unchanged to anything but a Windows
// console, and the UTF-16 a console gets.
#include "console_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#ifdef _WIN32
#include "console_win32.h"
#endif

namespace focus::ctl {
namespace {

// What a stream that is no console received.
std::string written_through(const std::function<void(std::FILE*)>& write) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  if (file == nullptr) return {};
  write(file);
  std::fflush(file);
  std::rewind(file);
  std::string out;
  for (int c; (c = std::fgetc(file)) != EOF;) out.push_back(static_cast<char>(c));
  std::fclose(file);
  return out;
}

TEST(ConsoleText, AFileGetsTheBytesUnchanged) {
  // A Chinese message, a line end (no CR added), a byte that is no UTF-8.
  const std::string text = "设备拒绝命令\n\xFF end";
  EXPECT_EQ(written_through([&](std::FILE* f) { write_text(f, text); }), text);
  EXPECT_EQ(written_through([&](std::FILE* f) { EXPECT_FALSE(write_to_console(f, text)); }), "");
}

TEST(ConsoleText, PrintFormatsLikePrintf) {
  int result = 0;
  const std::string out = written_through([&](std::FILE* f) {
    result = print_text(f, "%s (%d) %-4s|%5.1f %llu", "单次对焦等待超时", -8, "x", 2.5, 123456789012ull);
  });
  EXPECT_EQ(out, "单次对焦等待超时 (-8) x   |  2.5 123456789012");
  EXPECT_EQ(result, static_cast<int>(out.size()));
  // Long text is not cut at any buffer size.
  const std::string long_text(70000, 'a');
  EXPECT_EQ(written_through([&](std::FILE* f) { print_text(f, "%s", long_text.c_str()); }), long_text);
  EXPECT_EQ(written_through([&](std::FILE* f) { print_text(f, "%s", ""); }), "");
}

#ifdef _WIN32
struct Conversion {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};

TEST(ConsoleUtf16, IsWhatTheConsoleShows) {
  const Conversion cases[] = {
      {"chinese", "单次对焦等待超时", {0x5355, 0x6B21, 0x5BF9, 0x7126, 0x7B49, 0x5F85, 0x8D85, 0x65F6}},
      {"ascii_and_line_end", "ok\r\n", L"ok\r\n"},
      {"outside_the_basic_plane", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"not_utf8",
       "a\xFF"
       "b",
       {L'a', 0xFFFD, L'b'}},
      {"empty", "", L""},
  };
  for (const Conversion& c : cases) {
    EXPECT_EQ(console_utf16(c.utf8), c.utf16) << c.name;
  }
}
#endif

}  // namespace
}  // namespace focus::ctl
