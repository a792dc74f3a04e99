// focusctl --capture and decode --capture as people run them, against the
// simulator focusctl embeds with the line's faults switched on; and the
// captures read by tshark with the project's dissector.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "connection/capture_file.h"
#include "json_lines.h"
#include "protocol/frame.h"

namespace focus::ctl {
namespace {

namespace fs = std::filesystem;
using testing::Finished;

const std::string kFocusctl = FOCUSCTL_PROGRAM;
const std::string kDissector = FOCUS_DISSECTOR;
// Found when the build was configured; "...-NOTFOUND" without tshark.
const std::string kTshark = FOCUS_TSHARK;

bool have_tshark() {
  return kTshark.find("NOTFOUND") == std::string::npos && !kTshark.empty();
}

Finished tshark(const std::string& capture) {
  return testing::run_program(kTshark, {"-X", "lua_script:" + kDissector, "-r", capture, "-V"}, "",
                              std::chrono::seconds(60));
}

Finished focusctl(const std::vector<std::string>& args) {
  return testing::run_program(kFocusctl, args, "", std::chrono::seconds(60));
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CaptureProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("focusctl-capture-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string file(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

// A run with stray bytes before every reply, replies in pieces and a
// refusal: the capture holds each request and reply, decode shows them as
// --trace does, and tshark with the dissector names every frame.
TEST_F(CaptureProgram, AFaultyRunIsDecodedByFocusctlAndByTshark) {
  const std::string capture = file("run.pcapng");
  const Finished run = focusctl({"--sim", "--noise", "1", "--split", "--refuse", "laser-on", "--capture",
                                 capture, "--trace", "laser-on", "80"});
  EXPECT_EQ(run.exit_code, 4) << run.out << run.err;  // refused
  ASSERT_TRUE(fs::exists(capture));

  const Finished decoded = focusctl({"decode", "--capture", capture});
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  EXPECT_NE(decoded.out.find(">> 5A 01 02 A6 01 50"), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("laser-on (A6) ack REFUSED status 0"), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("!! stray bytes"), std::string::npos) << decoded.out;
  // The pieces of the split reply are joined into one frame, as --trace
  // showed it while the run happened.
  EXPECT_EQ(count_of(decoded.out, "ack REFUSED"), 1u) << decoded.out;
  EXPECT_EQ(count_of(run.err, "ack REFUSED"), 1u) << run.err;

  const Finished json = focusctl({"decode", "--capture", capture, "--json"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const auto lines = testing::parse_json_lines(json.out);
  ASSERT_TRUE(lines);
  ASSERT_GE(lines->size(), 3u);
  EXPECT_EQ(lines->front().at("direction"), ">>");
  EXPECT_EQ(lines->front().at("meaning"), "laser-on (A6) 01 50");
  double last = 0;
  for (const auto& line : *lines) {
    EXPECT_GE(line.at("seconds").get<double>(), last);
    last = line.at("seconds").get<double>();
  }

  ASSERT_TRUE(have_tshark()) << "tshark is not installed (scripts/install-deps.sh native)";
  const Finished shark = tshark(capture);
  ASSERT_EQ(shark.exit_code, 0) << shark.err;
  EXPECT_NE(shark.out.find("Frame: laser-on request"), std::string::npos) << shark.out;
  EXPECT_NE(shark.out.find("Power: 80"), std::string::npos) << shark.out;
  EXPECT_NE(shark.out.find("Frame: laser-on reply"), std::string::npos) << shark.out;
  EXPECT_NE(shark.out.find("Result kind: acknowledgement (1)"), std::string::npos) << shark.out;
  EXPECT_NE(shark.out.find("Status: 0"), std::string::npos) << shark.out;
  EXPECT_NE(shark.out.find("Stray bytes"), std::string::npos) << shark.out;
  EXPECT_NE(shark.out.find("Direction: host to device"), std::string::npos) << shark.out;
  EXPECT_NE(shark.out.find("Direction: device to host"), std::string::npos) << shark.out;
  EXPECT_EQ(shark.out.find("Bad CRC"), std::string::npos) << shark.out;
}

TEST_F(CaptureProgram, TsharkFlagsABadCrcAndShowsEverySysInfoField) {
  const std::string capture = file("corrupt.pcapng");
  // Every reply has one bit flipped: sys-info times out on a bad frame.
  const Finished bad = focusctl({"--sim", "--corrupt", "1", "--capture", capture, "sys-info"});
  EXPECT_EQ(bad.exit_code, 5) << bad.out << bad.err;
  const std::string good_capture = file("good.pcapng");
  ASSERT_EQ(focusctl({"--sim", "--capture", good_capture, "sys-info"}).exit_code, 0);
  ASSERT_TRUE(have_tshark()) << "tshark is not installed (scripts/install-deps.sh native)";
  const Finished shark = tshark(capture);
  ASSERT_EQ(shark.exit_code, 0) << shark.err;
  EXPECT_NE(shark.out.find("Bad CRC"), std::string::npos) << shark.out;
  EXPECT_NE(shark.out.find("CRC good: False"), std::string::npos) << shark.out;
  const Finished good = tshark(good_capture);
  ASSERT_EQ(good.exit_code, 0) << good.err;
  EXPECT_NE(good.out.find("Frame: sys-info reply"), std::string::npos) << good.out;
  EXPECT_EQ(count_of(good.out, "System information field"), 11u) << good.out;
  EXPECT_NE(good.out.find("info11: System information field"), std::string::npos) << good.out;
  EXPECT_EQ(good.out.find("Bad CRC"), std::string::npos) << good.out;
}

// A read that begins with a 0x5A announcing more bytes than ever come:
// the receive path looks past that unfinished candidate, so the dissector
// must too. A whole reply after it is shown as the reply; a bad-CRC one is
// still flagged.
TEST_F(CaptureProgram, TsharkLooksPastAFrameThatNeverFinishes) {
  using connection::CaptureFile;
  const protocol::Bytes reply =
      protocol::encode_frame(protocol::make_device_frame(0xF5, protocol::Bytes(15, 0x42)));
  protocol::Bytes corrupt = reply;
  corrupt[5] ^= 0x01;
  const std::uint8_t flag = 0x01;
  const protocol::Bytes request = protocol::encode_frame(protocol::make_host_frame(0xF5, &flag, 1));
  struct Case {
    std::string name;
    protocol::Bytes after;
    std::string shown;
  };
  const Case cases[] = {{"whole", reply, "CRC good: True"}, {"corrupt", corrupt, "Bad CRC: sys-info"}};
  ASSERT_TRUE(have_tshark()) << "tshark is not installed (scripts/install-deps.sh native)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint8_t unfinished[] = {0x5A, 0x02, 0x40, 0xF5};
    protocol::Bytes read(sizeof unfinished + c.after.size());
    std::copy(std::begin(unfinished), std::end(unfinished), read.begin());
    std::copy(c.after.begin(), c.after.end(), read.begin() + sizeof unfinished);
    const std::string path = file(c.name + ".pcapng");
    {
      const std::unique_ptr<CaptureFile> capture(CaptureFile::create(path.c_str(), 0));
      ASSERT_NE(capture, nullptr);
      capture->record(CaptureFile::Direction::host_wrote, request.data(),
                      static_cast<std::uint32_t>(request.size()));
      capture->record(CaptureFile::Direction::host_read, read.data(),
                      static_cast<std::uint32_t>(read.size()));
    }
    const Finished shark = tshark(path);
    ASSERT_EQ(shark.exit_code, 0) << shark.err;
    EXPECT_NE(shark.out.find("Frame: sys-info reply"), std::string::npos) << shark.out;
    EXPECT_NE(shark.out.find(c.shown), std::string::npos) << shark.out;
  }
}

TEST_F(CaptureProgram, ACaptureThatCannotBeWrittenStopsTheRunBeforeAnythingIsSent) {
  const std::string log = file("sim.log");
  const Finished run =
      focusctl({"--sim", "--log", log, "--capture", file("missing/run.pcapng"), "laser-off"});
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("--capture"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
  EXPECT_EQ(focusctl({"--sim", "--capture", file("same"), "monitor", "--count", "1", "--csv", file("same")})
                .exit_code,
            1);
}

// The tour captured from its open to its close: every request it sent, in
// order, with the replies, as decode and tshark read them; a capture that
// cannot be made ends the tour before anything is sent.
TEST_F(CaptureProgram, ADemoRunIsCapturedFromTheOpenToTheClose) {
  const std::string capture = file("demo.pcapng");
  const Finished run = focusctl({"--sim", "--capture", capture, "demo"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const Finished decoded = focusctl({"decode", "--capture", capture});
  ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
  // The first request (laser-on 80) and the last (power-off), each answered.
  const std::size_t first = decoded.out.find(">> 5A 01 02 A6 01 50");
  const std::size_t last = decoded.out.find("power-off (D1) 01");
  ASSERT_NE(first, std::string::npos) << decoded.out;
  ASSERT_NE(last, std::string::npos) << decoded.out;
  EXPECT_EQ(decoded.out.find(">> ", last), std::string::npos) << "a request after power-off\n" << decoded.out;
  EXPECT_NE(decoded.out.find("laser-on (A6) ack ok"), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("power-off (D1) ack ok"), std::string::npos) << decoded.out;
  EXPECT_NE(decoded.out.find("sys-info (F5)"), std::string::npos) << decoded.out;
  // Every request of the tour, by the simulator's count of what it got.
  const std::size_t requests = count_of(decoded.out, ">> ");
  EXPECT_GE(requests, 20u) << decoded.out;

  // At its limit the tour goes on; the message comes at the end.
  const std::string small = file("small.pcapng");
  const Finished limited = focusctl({"--sim", "--capture", small, "--capture-limit", "400", "demo"});
  EXPECT_EQ(limited.exit_code, 0) << limited.err;
  EXPECT_NE(limited.err.find("stopped at its limit of 400 bytes"), std::string::npos) << limited.err;
  EXPECT_LE(fs::file_size(small), 400u);

  const std::string log = file("sim.log");
  const Finished refused =
      focusctl({"--sim", "--log", log, "--capture", file("missing/demo.pcapng"), "demo"});
  EXPECT_EQ(refused.exit_code, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("cannot write --capture"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("nothing was sent"), std::string::npos) << refused.err;
  std::ifstream sim_log(log);
  const std::string logged((std::istreambuf_iterator<char>(sim_log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged.find("host->dev"), std::string::npos) << logged;

  ASSERT_TRUE(have_tshark()) << "tshark is not installed (scripts/install-deps.sh native)";
  const Finished shark = tshark(capture);
  ASSERT_EQ(shark.exit_code, 0) << shark.err;
  EXPECT_EQ(count_of(shark.out, " request\n"), requests) << shark.out;
  EXPECT_NE(shark.out.find("Frame: power-off request"), std::string::npos) << shark.out;
  EXPECT_NE(shark.out.find("Frame: sys-info reply"), std::string::npos) << shark.out;
  EXPECT_EQ(shark.out.find("Bad CRC"), std::string::npos) << shark.out;
}

TEST_F(CaptureProgram, ACaptureStopsAtItsLimitWithAMessageAndStaysReadable) {
  const std::string capture = file("small.pcapng");
  const Finished run = focusctl(
      {"--sim", "--rate", "200", "--capture", capture, "--capture-limit", "400", "monitor", "--count", "20"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("stopped at its limit of 400 bytes"), std::string::npos) << run.err;
  EXPECT_LE(fs::file_size(capture), 400u);
  const Finished decoded = focusctl({"decode", "--capture", capture});
  EXPECT_EQ(decoded.exit_code, 0) << decoded.err;
  EXPECT_NE(decoded.out.find(">> "), std::string::npos);
}

// Cut short or corrupt: a message with the file and the offset, exit 1,
// and what came before is still printed.
TEST_F(CaptureProgram, ATruncatedOrCorruptCaptureIsNamedWithItsOffset) {
  const std::string capture = file("whole.pcapng");
  ASSERT_EQ(focusctl({"--sim", "--capture", capture, "laser-off"}).exit_code, 0);
  std::ifstream in(capture, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 60u);
  struct Case {
    const char* name;
    std::string content;
    const char* message;
  };
  std::string bad_length = bytes;
  bad_length[52] = 3;  // the first packet block's length, no longer a multiple of 4
  const Case cases[] = {
      {"cut", bytes.substr(0, bytes.size() - 5), "truncated block"},
      {"bad-length", bad_length, "at byte offset 48: bad block length"},
      {"not-pcapng", "hello, world, this is no capture", "at byte offset 0: no section header"},
  };
  for (const Case& c : cases) {
    const std::string path = file(std::string(c.name) + ".pcapng");
    std::ofstream(path, std::ios::binary) << c.content;
    const Finished decoded = focusctl({"decode", "--capture", path});
    EXPECT_EQ(decoded.exit_code, 1) << c.name;
    EXPECT_NE(decoded.err.find(path + ": at byte offset"), std::string::npos) << c.name << decoded.err;
    EXPECT_NE(decoded.err.find(c.message), std::string::npos) << c.name << decoded.err;
  }
  const Finished missing = focusctl({"decode", "--capture", file("none.pcapng")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace focus::ctl
