// `focusctl ports` and `focusctl doctor` on USB-serial adapters: a sysfs
// tree of the test's own (FOCUSCTL_SYSFS_ROOT, FOCUSCTL_DEV_ROOT) holds a
// 16 ms and a 1 ms FTDI adapter, whose device nodes are links to
// simulators' pseudo-terminals. Never the machine's own devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "focus.h"
#include "json_lines.h"
#include "sim_thread.h"

namespace focus::ctl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Finished;
using JsonValue = testing::Json;

// A sysfs and a /dev of the test's own with FTDI adapters ttyUSB0 (16 ms)
// and ttyUSB1 (1 ms), laid out as the kernel lays them out.
class FakeAdapters {
 public:
  // mkdtemp fills in the X's of pattern in place, and root_ copies the result before pattern goes
  // out of scope.
  FakeAdapters() {
    char pattern[] = "/tmp/focusctl-adapters-XXXXXX";
    root_ = ::mkdtemp(pattern);
    // The driver directory must exist so that each adapter's driver link resolves to a directory
    // named ftdi_sio.
    fs::create_directories(sys() + "/bus/usb-serial/drivers/ftdi_sio");
    fs::create_directories(dev());
    // The order matters: the ports test expects ttyUSB0 (16 ms) listed before ttyUSB1 (1 ms).
    add("ttyUSB0", 16);
    add("ttyUSB1", 1);
  }
  // remove_all removes the links made by node without following them, so the simulators'
  // pseudo-terminals stay.
  ~FakeAdapters() { fs::remove_all(root_); }
  std::string sys() const { return root_ + "/sys"; }
  std::string dev() const { return root_ + "/dev"; }
  // The adapter's device node, made a link to `pty`.
  std::string node(const std::string& tty, const std::string& pty) const {
    const std::string path = dev() + "/" + tty;
    // create_symlink throws if the path already exists, so each tty can be linked only once per
    // FakeAdapters.
    fs::create_symlink(pty, path);
    return path;
  }

  Finished focusctl(std::vector<std::string> args) const {
    // Running through env sets the two roots in focusctl's environment only. The argument order is
    // the assignments, then the program, then focusctl's own arguments.
    args.insert(args.begin(),
                {"FOCUSCTL_SYSFS_ROOT=" + sys(), "FOCUSCTL_DEV_ROOT=" + dev(), FOCUSCTL_PROGRAM});
    return testing::run_program("/usr/bin/env", args, "", 60s);
  }

 private:
  void add(const std::string& tty, int latency_ms) {
    const std::string device = sys() + "/bus/usb-serial/devices/" + tty;
    fs::create_directories(device);
    // Relative as in sysfs: from devices/ttyUSBn, two levels up is bus/usb-serial, then
    // drivers/ftdi_sio.
    fs::create_symlink("../../drivers/ftdi_sio", device + "/driver");
    std::ofstream(device + "/latency_timer") << latency_ms << "\n";
    fs::create_directories(sys() + "/class/tty/" + tty);
    // From class/tty/ttyUSBn, three levels up is the sys root, so the device link resolves to the
    // adapter's directory under bus/usb-serial/devices.
    fs::create_symlink("../../../bus/usb-serial/devices/" + tty, sys() + "/class/tty/" + tty + "/device");
  }
  std::string root_;
};

JsonValue only_object(const Finished& run) {
  const auto values = testing::parse_json_lines(run.out);
  // Anything but exactly one JSON value fails the test, with the raw output shown, and yields an
  // empty object.
  if (!values || values->size() != 1) {
    ADD_FAILURE() << "expected one JSON object, got:\n" << run.out << run.err;
    return JsonValue::object();
  }
  return values->front();
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // The search resumes at at + 1, so overlapping matches count: "aaa" holds "aa" twice.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(AdapterLatency, PortsShowsEachTimerAndAdvisesOnlyAbove1Ms) {
  const FakeAdapters adapters;
  const Finished text = adapters.focusctl({"ports"});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_NE(text.out.find(adapters.dev() + "/ttyUSB0   driver ftdi_sio, latency timer 16 ms\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find(adapters.dev() + "/ttyUSB1   driver ftdi_sio, latency timer 1 ms\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("up to 16 ms added to every reply"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer"),
            std::string::npos);
  EXPECT_NE(
      text.out.find(
          "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\""),
      std::string::npos);
  // The udev rule is printed once, for the 16 ms adapter alone; a second copy would mean advice
  // for the 1 ms adapter too.
  EXPECT_EQ(count_of(text.out, "udev rule"), 1u) << "no advice for the 1 ms adapter:\n" << text.out;

  const JsonValue json = only_object(adapters.focusctl({"--json", "ports"}));
  // Ports are expected in name order, so index 0 is the 16 ms ttyUSB0.
  ASSERT_EQ(json.at("ports").size(), 2u) << json.dump();
  const JsonValue& slow = json.at("ports")[0];
  const JsonValue& quick = json.at("ports")[1];
  EXPECT_EQ(slow.at("driver").get<std::string>(), "ftdi_sio");
  EXPECT_EQ(slow.at("latency_timer_ms").get<long long>(), 16);
  EXPECT_NE(slow.at("latency_advice").get<std::string>().find("up to 16 ms"), std::string::npos);
  EXPECT_EQ(quick.at("latency_timer_ms").get<long long>(), 1);
  EXPECT_EQ(quick.at("latency_advice").get<std::string>(), "");
}

// Sets the line as another program might have left it.
void set_line(const std::string& pty, speed_t speed, tcflag_t cflag) {
  // O_NONBLOCK keeps the open from waiting on modem lines; O_NOCTTY keeps the pty from becoming
  // the test's controlling terminal.
  const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  // Only the size, parity, stop-bit and hardware-flow bits are replaced; all other control flags
  // stay as the pty had them.
  tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS)) | cflag;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
  ::close(fd);
}

// doctor on a 16 ms adapter: the timer and its advice, the line settings as
// found, the port free; nothing written without --yes, one request in each
// wait mode with it.
TEST(AdapterLatency, DoctorReportsTheAdapterTheLineAndTimesOneRequestPerWaitMode) {
  std::atomic<int> requests_seen{0};
  std::string error;
  // The callback counts each traffic event toward the device, which lets the test prove doctor
  // sent nothing without --yes and exactly two requests with it.
  const auto device =
      sim::SimulatorThread::start(sim::SimOptions{}, error, [&requests_seen](const sim::TrafficEvent& event) {
        if (event.way == sim::TrafficEvent::Way::to_device) ++requests_seen;
      });
  ASSERT_TRUE(device) << error;
  const FakeAdapters adapters;
  // The node under the fake dev root points at the simulator's pty, so doctor finds the 16 ms
  // timer through the fake sysfs.
  const std::string port = adapters.node("ttyUSB0", device->port());
  // A pty keeps the speed, stop bits and flow control it is given; Linux
  // holds its character size and parity at 8N.
  set_line(device->port(), B9600, CS8 | CSTOPB | CRTSCTS);

  const Finished looked = adapters.focusctl({"--json", "doctor", port});
  EXPECT_EQ(looked.exit_code, 0) << looked.err;
  const JsonValue json = only_object(looked);
  EXPECT_EQ(json.at("driver").get<std::string>(), "ftdi_sio");
  EXPECT_EQ(json.at("latency_timer_ms").get<long long>(), 16);
  EXPECT_EQ(json.at("latency_source").get<std::string>(),
            adapters.sys() + "/bus/usb-serial/devices/ttyUSB0/latency_timer");
  EXPECT_NE(json.at("latency_advice").get<std::string>().find("up to 16 ms"), std::string::npos);
  const JsonValue& line = json.at("line_settings");
  EXPECT_EQ(line.at("baud").get<long long>(), 9600);
  EXPECT_EQ(line.at("data_bits").get<long long>(), 8);
  EXPECT_EQ(line.at("parity").get<std::string>(), "N");
  EXPECT_EQ(line.at("stop_bits").get<std::string>(), "2");
  EXPECT_EQ(line.at("flow_control").get<std::string>(), "RTS/CTS");
  EXPECT_NE(line.at("advice").get<std::string>().find("-crtscts"), std::string::npos);
  EXPECT_TRUE(json.at("free").get<bool>());
  EXPECT_FALSE(json.at("sent").get<bool>());
  // Without --yes the request list is empty, and the counter confirms this on the device side.
  EXPECT_EQ(json.at("sys_info_requests").size(), 0u);
  EXPECT_EQ(requests_seen.load(), 0) << "nothing is sent without --yes";

  // This run follows the first on the same pty, so it sees the speed, format and flow control that
  // the first run's open left.
  const Finished timed = adapters.focusctl({"doctor", "--yes", port});
  EXPECT_EQ(timed.exit_code, 0) << timed.err;
  EXPECT_NE(timed.out.find("adapter: driver ftdi_sio, latency timer 16 ms"), std::string::npos) << timed.out;
  EXPECT_NE(timed.out.find("line settings: 115200 8N1, flow control RTS/CTS"), std::string::npos)
      << "the earlier doctor's open set the line as the library does and kept the flow control:\n"
      << timed.out;
  EXPECT_NE(timed.out.find(
                "flow control RTS/CTS stays when the library opens the port; the device uses none: stty"),
            std::string::npos)
      << timed.out;
  EXPECT_NE(timed.out.find("free: yes"), std::string::npos) << timed.out;
  EXPECT_NE(timed.out.find("sys-info, paced wait: FOCUS_OK in "), std::string::npos) << timed.out;
  EXPECT_NE(timed.out.find("sys-info, prompt wait: FOCUS_OK in "), std::string::npos) << timed.out;
  EXPECT_EQ(requests_seen.load(), 2) << "one request in each wait mode";
}

TEST(AdapterLatency, DoctorGivesNoAdviceAt1MsAndNamesNoAdapterOnAPlainPty) {
  std::string error;
  const auto device = sim::SimulatorThread::start(sim::SimOptions{}, error);
  ASSERT_TRUE(device) << error;
  const FakeAdapters adapters;
  const JsonValue quick =
      only_object(adapters.focusctl({"--json", "doctor", "--yes", adapters.node("ttyUSB1", device->port())}));
  EXPECT_EQ(quick.at("latency_timer_ms").get<long long>(), 1);
  EXPECT_EQ(quick.at("latency_advice").get<std::string>(), "");
  ASSERT_EQ(quick.at("sys_info_requests").size(), 2u);
  for (const JsonValue& request : quick.at("sys_info_requests")) {
    EXPECT_EQ(request.at("status").get<long long>(), FOCUS_OK);
    // Each timed request must report FOCUS_OK and a positive duration.
    EXPECT_GT(request.at("ms").get<double>(), 0.0);
  }
  EXPECT_TRUE(quick.at("ok").get<bool>());

  // The bare pty path matches no node under the fake dev root, so focusctl finds no adapter for
  // it.
  const Finished plain = adapters.focusctl({"doctor", device->port()});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_NE(plain.out.find("adapter: no USB-serial adapter with a latency timer found"), std::string::npos)
      << plain.out;
}

TEST(AdapterLatency, DoctorOnAPortInUseSaysSoAndSendsNothing) {
  std::atomic<int> requests_seen{0};
  std::string error;
  const auto device =
      sim::SimulatorThread::start(sim::SimOptions{}, error, [&requests_seen](const sim::TrafficEvent& event) {
        if (event.way == sim::TrafficEvent::Way::to_device) ++requests_seen;
      });
  ASSERT_TRUE(device) << error;
  const FakeAdapters adapters;
  // The library keeps the port open for the whole focusctl run and closes it only after focusctl
  // exits, so doctor finds the port busy.
  DeviceConnection* holder = focus_init(device->port().c_str());
  ASSERT_NE(holder, nullptr);
  const Finished run = adapters.focusctl({"--json", "doctor", "--yes", device->port()});
  focus_close(holder);
  // Exit code 3 goes with free false and the in-use hint. The zero request count shows that the
  // busy check stops doctor before anything is sent, even with --yes.
  EXPECT_EQ(run.exit_code, 3);
  const JsonValue json = only_object(run);
  EXPECT_FALSE(json.at("free").get<bool>());
  EXPECT_NE(json.at("hint").get<std::string>().find("is in use"), std::string::npos) << json.dump();
  EXPECT_EQ(json.at("sys_info_requests").size(), 0u);
  EXPECT_EQ(requests_seen.load(), 0);
}

}  // namespace
}  // namespace focus::ctl
