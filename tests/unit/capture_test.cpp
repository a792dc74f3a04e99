// The connection's capture: every write and read in a pcapng file, with
// direction and time, beside the trace; bounded by its limit; and a file
// that cannot be written refused before anything is sent.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "capture_reader.h"
#include "exchange_fixture.h"

namespace focus::testing {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; binary mode keeps newline bytes as they are, and a file that
// cannot be opened gives an empty Bytes.
Bytes file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own directory under the system temp directory, named from the run's random
// seed and the test name, so tests and repeated runs never share a capture file.
class Capture : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    dir = fs::temp_directory_path() /
          ("focus-capture-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    path = (dir / "line.pcapng").string();
  }
  // The base TearDown closes the connection, and with it any open capture file, before the
  // directory is removed.
  void TearDown() override {
    ExchangeTest::TearDown();
    fs::remove_all(dir);
  }
  // Parses whatever the file holds right now, so a test first stops the capture or closes the
  // connection to make the file complete.
  text::CaptureReadResult read_back() const {
    const Bytes bytes = file_bytes(path);
    return text::read_capture(bytes.data(), bytes.size());
  }
  fs::path dir;
  std::string path;
};

// Counts each trace event in the int that user points at and ignores the event itself.
void FOCUS_CALL count_events(void* user, std::uint32_t, const std::uint8_t*, std::uint32_t, std::uint64_t) {
  ++*static_cast<int*>(user);
}

TEST_F(Capture, RecordsEachWriteAndReadWithItsDirectionBesideTheTrace) {
  int traced = 0;
  ASSERT_EQ(focus_set_trace(dev, &count_events, &traced), FOCUS_OK);
  // With 0 as the limit, all six packets of the two rounds below are kept.
  ASSERT_EQ(focus_set_capture(dev, path.c_str(), 0), FOCUS_OK);
  // A reply cut in two: two reads, each its own packet.
  const Bytes reply = ack(1, 0xA7);
  // Each write is answered in two pieces, 4 bytes after 10 ms and the rest after 120 ms, so the
  // library makes two reads and each becomes a packet.
  line.on_write([reply](ScriptedLine& l, const Bytes&) {
    l.arrive_in(10, Bytes(reply.begin(), reply.begin() + 4));
    l.arrive_in(120, Bytes(reply.begin() + 4, reply.end()));
  });
  ASSERT_EQ(focus_laser_off(dev), FOCUS_OK);
  // Only the first round reaches the trace, yet both rounds must reach the capture.
  ASSERT_EQ(focus_set_trace(dev, nullptr, nullptr), FOCUS_OK);  // the capture goes on alone
  ASSERT_EQ(focus_laser_off(dev), FOCUS_OK);
  EXPECT_EQ(focus_set_capture(dev, nullptr, 0), FOCUS_OK);
  EXPECT_GT(traced, 0) << "the capture did not silence the trace";

  const text::CaptureReadResult got = read_back();
  ASSERT_TRUE(got.ok()) << got.error << " at " << got.error_offset;
  // The host frame for command 0xA7 with payload 0x01 and its two CRC bytes, laid out as in the
  // frame codec tests.
  const Bytes request = {0x5A, 0x01, 0x01, 0xA7, 0x01, 0x97, 0xC1};
  // 2 rounds × (1 write + 2 reads) = 6 packets.
  ASSERT_EQ(got.packets.size(), 6u);
  for (int round = 0; round < 2; ++round) {
    // Packets of a round are stored in order, write then the two reads, so round r starts at index
    // r × 3.
    const auto* p = &got.packets[static_cast<std::size_t>(round) * 3];
    EXPECT_TRUE(p[0].host_wrote);
    EXPECT_EQ(p[0].bytes, request);
    EXPECT_FALSE(p[1].host_wrote);
    EXPECT_FALSE(p[2].host_wrote);
    EXPECT_EQ(concat({p[1].bytes, p[2].bytes}), reply);
  }
  for (std::size_t i = 1; i < got.packets.size(); ++i) {
    EXPECT_GE(got.packets[i].micros, got.packets[i - 1].micros) << "times go forward";
  }
  // 1.6e15 µs is 1.6e9 s; a count of seconds or milliseconds since 1970 would be orders of
  // magnitude smaller.
  EXPECT_GT(got.packets[0].micros, 1'600'000'000'000'000u) << "times are µs since 1970";
  // After the stop nothing more is written.
  const auto size = fs::file_size(path);
  ASSERT_EQ(focus_laser_off(dev), FOCUS_OK);
  EXPECT_EQ(fs::file_size(path), size);
}

TEST_F(Capture, StopsAtItsLimitLeavingAValidFileAndSaysSoWhenStopped) {
  reply_to_each_request(ack(1, 0xA7));
  // Headers (48 bytes) and one request's packet (28 + 12 + 7 + 1 + 4 = 52).
  ASSERT_EQ(focus_set_capture(dev, path.c_str(), 48 + 52 + 10), FOCUS_OK);
  ASSERT_EQ(focus_laser_off(dev), FOCUS_OK) << "the call goes on when the capture stops";
  ASSERT_EQ(focus_laser_off(dev), FOCUS_OK);
  EXPECT_EQ(fs::file_size(path), 48u + 52u);
  errno = 0;
  // Hitting the limit is reported only on stopping, as FOCUS_ERR_WRITE with errno EFBIG.
  EXPECT_EQ(focus_set_capture(dev, nullptr, 0), FOCUS_ERR_WRITE);
  EXPECT_EQ(errno, EFBIG);
  const text::CaptureReadResult got = read_back();
  ASSERT_TRUE(got.ok()) << got.error;
  ASSERT_EQ(got.packets.size(), 1u);
  EXPECT_TRUE(got.packets[0].host_wrote);
  // Stopping when nothing is captured is fine.
  EXPECT_EQ(focus_set_capture(dev, nullptr, 0), FOCUS_OK);
}

TEST_F(Capture, AFileThatCannotBeMadeIsRefusedWithTheSystemsReasonAndNothingChanges) {
  // The parent directory does not exist, so opening the file fails with ENOENT.
  const std::string missing = (dir / "no-such-dir" / "line.pcapng").string();
  errno = 0;
  EXPECT_EQ(focus_set_capture(dev, missing.c_str(), 0), FOCUS_ERR_WRITE);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(line.calls().size(), opened_calls) << "the port was touched";
  // The refused call left no capture layer between the connection and its line.
  EXPECT_EQ(dev->platform, &line) << "an untraced, uncaptured connection calls its line directly";
}

TEST_F(Capture, AReplacedCaptureIsClosedWholeAndTheNewOneGetsTheRest) {
  reply_to_each_request(ack(1, 0xA7));
  const std::string first = (dir / "first.pcapng").string();
  // The first file gets one round (write and read, 2 packets); replacing it closes that file, and
  // the second gets the next two rounds (4 packets).
  ASSERT_EQ(focus_set_capture(dev, first.c_str(), 0), FOCUS_OK);
  ASSERT_EQ(focus_laser_off(dev), FOCUS_OK);
  ASSERT_EQ(focus_set_capture(dev, path.c_str(), 0), FOCUS_OK);
  ASSERT_EQ(focus_laser_off(dev), FOCUS_OK);
  ASSERT_EQ(focus_laser_off(dev), FOCUS_OK);
  connection::close_connection(dev);  // closes the capture's file
  // A fresh connection keeps dev valid for the fixture's TearDown.
  dev = connection::open_connection(line, "COM1");
  const Bytes first_bytes = file_bytes(first);
  EXPECT_EQ(text::read_capture(first_bytes.data(), first_bytes.size()).packets.size(), 2u);
  EXPECT_EQ(read_back().packets.size(), 4u);
}

TEST(CaptureArguments, ANullConnectionIsAnArgumentError) {
  // A null connection is refused whether or not a path is given.
  EXPECT_EQ(focus_set_capture(nullptr, nullptr, 0), FOCUS_ERR_ARG);
  EXPECT_EQ(focus_set_capture(nullptr, "x.pcapng", 0), FOCUS_ERR_ARG);
}

}  // namespace
}  // namespace focus::testing
