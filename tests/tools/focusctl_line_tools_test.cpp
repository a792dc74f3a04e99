// focusctl's tools for a person at a real line, without a device: the list
// of ports from a made-up sysfs, the monitor's rate, gaps and files, and
// the words of a timeout's diagnosis.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "monitor.h"
#include "monitor_files.h"
#include "port_list.h"
#include "protocol/command_codes.h"
#include "traffic_trace.h"

namespace focus::ctl {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test an empty scratch directory under the system temp directory, named
// after the running test, so the files one test writes are never seen by another.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("focusctl-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears anything a previous run left behind, for example after a crash that skipped TearDown,
    // before recreating the directory.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  // Creates any missing parent directories and writes the text followed by a newline, as sysfs
  // attribute files end; an empty text still yields a file holding one newline.
  void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
  }
  fs::path root;
};

#ifndef _WIN32
using PortList = ScratchDir;

// A USB adapter with its by-id link, a real 16550 port, a legacy port the
// 8250 driver found nothing at, and a virtual console without a driver.
TEST_F(PortList, FindsByIdLinksAndTtysWithADriverAndTheirUsbFields) {
  // Builds a fake /dev and /sys under the scratch directory; only the by-id link, ttyS0 and
  // ttyUSB0 should be listed, with the by-id link first in the expected order.
  const fs::path dev = root / "dev", sys = root / "sys";
  fs::create_directories(dev / "serial" / "by-id");
  write(dev / "ttyUSB0", "");
  // The relative target climbs from dev/serial/by-id back to dev, so the link resolves to
  // dev/ttyUSB0, which is what the target check further down compares against.
  fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-FTDI_FT232R_A12345-if00-port0");

  // The USB attribute files sit two directories above the tty's own directory (interface 1-2:1.0,
  // then ttyUSB0), so the lister has to walk up from the tty to find idVendor and the rest.
  const fs::path usb = sys / "devices" / "pci0" / "usb1" / "1-2";
  write(usb / "idVendor", "0403");
  write(usb / "idProduct", "6001");
  write(usb / "serial", "A12345");
  write(usb / "manufacturer", "FTDI");
  write(usb / "product", "FT232R USB UART");
  const fs::path usb_tty = usb / "1-2:1.0" / "ttyUSB0";
  fs::create_directories(usb_tty);
  fs::create_directories(sys / "bus" / "usb-serial" / "drivers" / "ftdi_sio");
  // The driver is named by the last component of this link, ftdi_sio here, and serial8250 for the
  // platform device below.
  fs::create_symlink(sys / "bus" / "usb-serial" / "drivers" / "ftdi_sio", usb_tty / "driver");

  const fs::path platform = sys / "devices" / "platform" / "serial8250";
  fs::create_directories(platform);
  fs::create_directories(sys / "bus" / "platform" / "drivers" / "serial8250");
  fs::create_symlink(sys / "bus" / "platform" / "drivers" / "serial8250", platform / "driver");

  const fs::path tty = sys / "class" / "tty";
  fs::create_directories(tty / "ttyUSB0");
  fs::create_symlink(usb_tty, tty / "ttyUSB0" / "device");
  fs::create_directories(tty / "ttyS0");
  fs::create_symlink(platform, tty / "ttyS0" / "device");
  // ttyS0 and ttyS1 share one platform device and differ only in type: 4 keeps ttyS0 in the list,
  // 0 drops ttyS1.
  write(tty / "ttyS0" / "type", "4");
  fs::create_directories(tty / "ttyS1");
  fs::create_symlink(platform, tty / "ttyS1" / "device");
  write(tty / "ttyS1" / "type", "0");
  // tty1 has no device link at all and must not be listed.
  fs::create_directories(tty / "tty1");

  // Both roots are passed in, so nothing under the machine's real /dev or /sys is read.
  const std::vector<SerialPortInfo> ports = list_serial_ports(dev.string(), sys.string());
  // found_port_names is printed on failure so a wrong count shows which ports were found.
  ASSERT_EQ(ports.size(), 3u) << found_port_names(ports);
  EXPECT_EQ(ports[0].name, (dev / "serial" / "by-id" / "usb-FTDI_FT232R_A12345-if00-port0").string());
  EXPECT_EQ(ports[0].target, fs::canonical(dev / "ttyUSB0").string());
  EXPECT_EQ(ports[1].name, (dev / "ttyS0").string());
  EXPECT_EQ(ports[1].driver, "serial8250");
  EXPECT_TRUE(ports[1].vendor_id.empty());
  EXPECT_EQ(ports[2].name, (dev / "ttyUSB0").string());
  EXPECT_EQ(ports[2].driver, "ftdi_sio");
  EXPECT_EQ(ports[2].vendor_id, "0403");
  EXPECT_EQ(ports[2].product_id, "6001");
  EXPECT_EQ(ports[2].serial, "A12345");
  EXPECT_EQ(ports[2].manufacturer, "FTDI");
  EXPECT_EQ(ports[2].description, "FT232R USB UART");
}

// Neither root exists here; the lister returns an empty list instead of failing, and an empty list
// is named "none".
TEST_F(PortList, AMachineWithoutPortsHasNone) {
  EXPECT_TRUE(list_serial_ports((root / "dev").string(), (root / "sys").string()).empty());
  EXPECT_EQ(found_port_names({}), "none");
}
#endif

TEST(SlidingRate, CountsTheReadsAfterTheFirstOverTheTimeSinceIt) {
  SlidingRate rate;
  // The first read only sets the start time; its 10 results are not counted.
  rate.add_read(50, 10);
  EXPECT_FALSE(rate.per_second()) << "one read gives no interval";
  rate.add_read(150, 20);
  // 20 results over the 100 ms from 50 to 150 ms gives 200 per second.
  EXPECT_DOUBLE_EQ(*rate.per_second(), 200.0);
  // Adds reads at 250, 350, ..., 1250 ms with 20 results each, keeping 20 results per 100 ms over
  // any span.
  for (int i = 2; i <= 12; ++i) rate.add_read(50 + 100 * i, 20);
  EXPECT_DOUBLE_EQ(*rate.per_second(), 200.0) << "a steady stream is steady";
  rate.add_read(2000, 0);  // a read 750 ms later that brought nothing new
  EXPECT_LT(*rate.per_second(), 200.0) << "a dropout lowers the rate";
}

// Mean 60002, deviations -2, 0, 2, 0, 0, squares sum to 8, so the population stddev is sqrt(8/5);
// the third entry, with status 0, is the one failure.
TEST(RunningStats, SummariseAStreamWithoutKeepingIt) {
  // Reads at 0, 0, 100, 100, 300 ms; large values close together, where a
  // plain sum of squares would lose the spread.
  const struct {
    double ms;
    std::uint16_t value;
    std::uint8_t status;
  } stream[] = {{0, 60000, 1}, {0, 60002, 1}, {100, 60004, 0}, {100, 60002, 1}, {300, 60002, 1}};
  RunningStats stats;
  for (const auto& r : stream) stats.add(r.ms, QueryResult{protocol::kFocusResult, r.status, 0, r.value});
  const struct {
    double ms;
    std::size_t results;
  } reads[] = {{0, 2}, {100, 2}, {300, 1}};
  // Reads at 0, 100 and 300 ms give intervals of 100 and 200 ms, so the longest gap is 200.
  for (const auto& read : reads) stats.add_read(read.ms, read.results);
  // 7 is passed straight through as the bad-frame count; the rate below uses 300 ms, the last
  // read, not this 400.
  const MonitorSummary s = stats.summary(400, 7);
  EXPECT_EQ(s.results, 5u);
  EXPECT_EQ(s.min, 60000);
  EXPECT_EQ(s.max, 60004);
  EXPECT_DOUBLE_EQ(s.mean, 60002);
  EXPECT_NEAR(s.stddev, std::sqrt(8.0 / 5), 1e-9);
  EXPECT_EQ(s.longest_gap_ms, 200);
  EXPECT_EQ(s.failed, 1u);
  EXPECT_EQ(s.bad_frames, 7u);
  ASSERT_TRUE(s.mean_rate);
  EXPECT_DOUBLE_EQ(*s.mean_rate, 3 * 1000.0 / 300) << "the results after the first read, over the time since";

  // With no reads there are no results and no rate, not a division by zero.
  EXPECT_EQ(RunningStats{}.summary(10, 0).results, 0u);
  EXPECT_FALSE(RunningStats{}.summary(10, 0).mean_rate);
}

TEST(MonitorGaps, AnIntervalThreeTimesTheUsualOneIsAGap) {
  std::vector<MonitorSample> samples;
  // Intervals are 0, 100, 100, 100, 500 and 100 ms; the usual one is 100, and only 400 to 900
  // reaches three times it; the zero interval from the duplicate time is no gap.
  for (double ms : {100.0, 100.0, 200.0, 300.0, 400.0, 900.0, 1000.0}) samples.push_back({ms, QueryResult{}});
  const auto gaps = find_gaps(samples);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0], (std::pair<double, double>{400.0, 900.0}));
}

using MonitorFiles = ScratchDir;

TEST_F(MonitorFiles, TheCsvHasAHeaderAndOneRowPerResult) {
  // Values run up to 65535, the top of the 16-bit range, which the row has to print in full.
  const std::vector<MonitorSample> samples = {{50.25, {protocol::kFocusResult, 1, 0, 998}},
                                              {150.5, {protocol::kRangeResult, 0, 7, 65535}}};
  const fs::path csv = root / "r.csv";
  ASSERT_TRUE(write_samples_csv(csv.string(), samples));
  std::ifstream in(csv);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Times carry three decimals; the kinds print as the numbers 2 and 3.
  EXPECT_EQ(text, "host_ms,kind,status,code,value\n50.250,2,1,0,998\n150.500,3,0,7,65535\n");
  // The missing directory is not created; the write reports failure instead.
  EXPECT_FALSE(write_samples_csv((root / "no-such-dir" / "r.csv").string(), samples));
}

TEST_F(MonitorFiles, TheSvgMarksFailuresAndGapsAndEscapesItsTitle) {
  std::vector<MonitorSample> samples;
  for (int i = 0; i < 10; ++i)
    samples.push_back({100.0 * i + (i > 6 ? 1000 : 0), {protocol::kFocusResult, 1, 0, 1000}});
  samples[3].result.status = 0;
  const fs::path svg = root / "r.svg";
  ASSERT_TRUE(write_samples_svg(svg.string(), samples, "A & B <test>"));
  std::ifstream in(svg);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("<title>A &amp; B &lt;test&gt;</title>"), std::string::npos);
  EXPECT_NE(text.find("class=\"failure\""), std::string::npos);
  EXPECT_NE(text.find("class=\"gap\""), std::string::npos);
  EXPECT_NE(text.find("host receive time (ms)"), std::string::npos);
  EXPECT_NE(text.find("value (raw)"), std::string::npos);
  // The file must end with the closing tag and a newline, so it was written out in full.
  EXPECT_EQ(text.substr(text.size() - 7), "</svg>\n");
}

// The counts are positional: {9, 0, 1, 0, 0} reads as 9 bytes and one frame, the one with the bad
// CRC, so the frame total in the sentence includes frames with a bad CRC.
struct DiagnosisCase {
  const char* name;
  LineCounts counts;
  const char* opening;
  const char* first_cause;
};

// Lets gtest print a failing case by its name instead of as raw struct bytes.
void PrintTo(const DiagnosisCase& c, std::ostream* out) {
  *out << c.name;
}

const DiagnosisCase kDiagnoses[] = {
    {"silence", {}, "no byte came back.", "the wrong port"},
    {"bad_crc",
     {9, 0, 1, 0, 0},
     "9 bytes came back: 1 frame, 1 with a bad CRC, 0 stray bytes.",
     "the line speed"},
    {"noise",
     {3, 0, 0, 3, 0},
     "3 bytes came back: 0 frames, 0 with a bad CRC, 3 stray bytes.",
     "the line speed"},
    {"echo",
     {7, 0, 0, 0, 1},
     "7 bytes came back: 0 frames, 0 with a bad CRC, 0 stray bytes, 1 of our own",
     "the adapter echoes"},
    {"other_frames",
     {18, 2, 0, 0, 0},
     "18 bytes came back: 2 frames, 0 with a bad CRC",
     "the device answered, but not this call"},
};

class TimeoutDiagnosis : public ::testing::TestWithParam<DiagnosisCase> {};

TEST_P(TimeoutDiagnosis, SaysWhatCameBackAndTheLikeliestCauseFirst) {
  const std::string text = diagnose_timeout(GetParam().counts);
  // rfind at position 0 equals 0 only when the text starts with the expected opening.
  EXPECT_EQ(text.rfind(GetParam().opening, 0), 0u) << text;
  // Causes are listed as lines beginning with a newline, two spaces, a dash and a space; the first
  // one is the likeliest cause.
  const std::size_t first_cause = text.find("\n  - ");
  ASSERT_NE(first_cause, std::string::npos) << text;
  // Skips the five characters of that marker and checks that the cause begins with the expected
  // words.
  EXPECT_EQ(text.compare(first_cause + 5, std::string(GetParam().first_cause).size(), GetParam().first_cause),
            0)
      << text;
}

// Each instance is named after its case, such as silence or echo, instead of an index.
INSTANTIATE_TEST_SUITE_P(Cases, TimeoutDiagnosis, ::testing::ValuesIn(kDiagnoses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace focus::ctl
