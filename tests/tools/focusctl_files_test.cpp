// focusctl never loses a file it was given: every destination checked
// before anything is written, a file replaced only by a complete one, and
// monitor ended in order by the signals and the broken pipe that stop it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "json_lines.h"
#include "output_file.h"

namespace focus::ctl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Finished;

const std::string kFocusctl = FOCUSCTL_PROGRAM;

// Runs the program with the given arguments, an empty standard input and a 60 second limit; the
// returned Finished carries the exit code, the signal, both outputs and whether the limit was hit.
Finished focusctl(const std::vector<std::string>& args) {
  return testing::run_program(kFocusctl, args, "", 60s);
}

// A fresh directory for one test, removed with all it holds when the object goes, so every case
// starts from an empty folder and names() can be compared exactly.
class Folder {
 public:
  Folder() {
    // mkdtemp rewrites the six X's in place, so the pattern has to be a writable array rather than
    // a string literal.
    char pattern[] = "/tmp/focusctl-files-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  // remove_all removes symbolic links themselves, not what they point to, so the links the cases
  // make are cleaned up without following them.
  ~Folder() { fs::remove_all(path_); }
  // Joined as plain text, so a spelling such as "./keep.csv" or "alias/new.csv" reaches focusctl
  // exactly as written, which the same-file cases depend on.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // What the folder holds, by name.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(path_)) found.push_back(entry.path().filename().string());
    // directory_iterator yields entries in no set order; sorting lets whole listings be compared
    // with expected vectors and makes a leading-dot leftover come before "keep.csv".
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::string path_;
};

std::string read_text(const std::string& path) {
  // A file that cannot be opened reads as an empty string, since the failed stream gives no
  // characters.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const std::string& path, const std::string& text) {
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next step runs focusctl.
  std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string& path) {
  // lstat rather than stat, so a symbolic link counts as present even when its target is gone,
  // which is what the link checks need.
  struct stat found {};
  return ::lstat(path.c_str(), &found) == 0;
}

// The CSV's rows after its header, each checked for its five fields.
std::size_t complete_rows(const std::string& csv) {
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  // The first line must be exactly the header; the rows are counted only after it.
  EXPECT_EQ(line, "host_ms,kind,status,code,value");
  std::size_t rows = 0;
  while (std::getline(lines, line)) {
    double ms = 0;
    unsigned kind = 0, status = 0, code = 0;
    long value = 0;
    // A row counts as complete only when all five fields convert, e.g. "12.5,2,1,0,42" gives 5; a
    // row torn mid-write gives fewer and fails here.
    EXPECT_EQ(std::sscanf(line.c_str(), "%lf,%u,%u,%u,%ld", &ms, &kind, &status, &code, &value), 5) << line;
    ++rows;
  }
  // An empty CSV passes; otherwise a final character that is not a newline means the last row was
  // cut short.
  EXPECT_TRUE(csv.empty() || csv.back() == '\n') << "the last row is whole";
  return rows;
}

// The points of the SVG's line, as Python's XML parser reads the file.
std::string plotted_points(const std::string& svg) {
  // The script prints how many whitespace-separated points the first SVG-namespace polyline holds,
  // or 0 with no polyline; a file that is not well-formed XML makes the parse fail and the exit
  // code nonzero. The printed count ends in a newline, hence comparisons such as "5\n".
  const Finished parsed = testing::run_program(
      "/usr/bin/python3",
      {"-c",
       "import sys, xml.etree.ElementTree as E\n"
       "line = E.parse(sys.argv[1]).getroot().find('{http://www.w3.org/2000/svg}polyline')\n"
       "print(0 if line is None else len(line.get('points').split()))\n",
       svg});
  EXPECT_EQ(parsed.exit_code, 0) << parsed.err;
  return parsed.out;
}

// monitor with a results file the user had before: `how` names the files.
struct Refused {
  // Label for SCOPED_TRACE.
  const char* what;
  // Builds the extra monitor options inside the given folder and may create links or directories
  // there first.
  std::function<std::vector<std::string>(const Folder&)> options;
  // Text the error must contain; the values "--log" and "--link" also change the base arguments in
  // the loop.
  const char* says;
};

TEST(MonitorDestinations, ARefusalLeavesEveryFileAsItWasAndSendsNothing) {
  const Refused cases[] = {
      {"a plot in a missing folder",
       [](const Folder& f) {
         return std::vector<std::string>{"--csv", f.file("keep.csv"), "--plot", "/nonexistent/x.svg"};
       },
       "cannot write --plot /nonexistent/x.svg: No such file or directory"},
      {"the same name twice",
       [](const Folder& f) {
         return std::vector<std::string>{"--csv", f.file("keep.csv"), "--plot", f.file("keep.csv")};
       },
       "are the same file"},
      {"the same file by another spelling",
       [](const Folder& f) {
         return std::vector<std::string>{"--csv", f.file("keep.csv"), "--plot", f.file("./keep.csv")};
       },
       "are the same file"},
      {"a symlink to it",
       [](const Folder& f) {
         // link.svg points at keep.csv, so the two option values differ as text but open the same
         // file.
         fs::create_symlink(f.file("keep.csv"), f.file("link.svg"));
         return std::vector<std::string>{"--csv", f.file("keep.csv"), "--plot", f.file("link.svg")};
       },
       "are the same file"},
      {"a hard link to it",
       [](const Folder& f) {
         fs::create_hard_link(f.file("keep.csv"), f.file("hard.svg"));
         // A second name for the same inode; here the CSV takes the new name and the plot the
         // original.
         return std::vector<std::string>{"--csv", f.file("hard.svg"), "--plot", f.file("keep.csv")};
       },
       "are the same file"},
      {"a new file named twice through a symlinked folder",
       [](const Folder& f) {
         fs::create_directory(f.file("sub"));
         fs::create_directory_symlink(f.file("sub"), f.file("alias"));
         // new.csv exists nowhere yet, so the two names can only be found to meet through the
         // alias to sub.
         return std::vector<std::string>{"--csv", f.file("sub/new.csv"), "--plot", f.file("alias/new.csv")};
       },
       "are the same file"},
      {"the simulator's log as the CSV",
       [](const Folder& f) {
         // No plot; the loop puts keep.csv as the --log value too, so the CSV collides with the
         // simulator's log.
         return std::vector<std::string>{"--csv", f.file("keep.csv")};
       },
       "--log"},
      {"the simulator's link where the plot goes",
       [](const Folder& f) {
         // The loop inserts "--link" with this same path L, so the plot would land on the
         // simulator's link.
         return std::vector<std::string>{"--csv", f.file("keep.csv"), "--plot", f.file("L")};
       },
       "--link"},
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(refused.what);
    // A new folder per case, so links made by one case cannot affect the next.
    const Folder folder;
    write_text(folder.file("keep.csv"), "the user's rows\n");
    write_text(folder.file("sim.log"), "the user's log\n");
    const std::vector<std::string> options = refused.options(folder);
    std::vector<std::string> args = {"--sim",   "--json",  "--log", folder.file("sim.log"),
                                     "monitor", "--count", "3"};
    // args[3] is the value after "--log".
    if (std::string(refused.says) == "--log") args[3] = folder.file("keep.csv");
    // Inserted right after "--sim", before the command, as a global option.
    if (std::string(refused.says) == "--link") args.insert(args.begin() + 1, {"--link", folder.file("L")});
    args.insert(args.end(), options.begin(), options.end());
    // Taken after the options lambda ran, so any links it made are part of the expected listing.
    const std::vector<std::string> before = folder.names();
    const Finished run = focusctl(args);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
    EXPECT_NE(run.err.find(refused.says), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
    const auto objects = testing::parse_json_lines(run.out);
    // With --json a refusal is reported as exactly one object, whose "ok" is false.
    ASSERT_TRUE(objects && objects->size() == 1) << run.out;
    EXPECT_FALSE(objects->front().at("ok").get<bool>());
    EXPECT_EQ(read_text(folder.file("keep.csv")), "the user's rows\n");
    EXPECT_EQ(read_text(folder.file("sim.log")), "the user's log\n");
    // An unchanged listing shows no temporary file, link or plot was created and left.
    EXPECT_EQ(folder.names(), before) << "nothing made, nothing left behind";
  }
}

TEST(MonitorDestinations, AReplacedFileKeepsItsPermissionsAndASymlinkLeadsToTheNewOne) {
  const Folder folder;
  write_text(folder.file("rows.csv"), "old rows\n");
  // Different modes on the two files, so each replacement is shown to keep its own permissions and
  // not some common default.
  ASSERT_EQ(::chmod(folder.file("rows.csv").c_str(), 0640), 0);
  write_text(folder.file("plot.svg"), "old plot\n");
  ASSERT_EQ(::chmod(folder.file("plot.svg").c_str(), 0604), 0);
  // A relative target, checked unchanged at the end.
  fs::create_symlink("plot.svg", folder.file("latest.svg"));

  const Finished run = focusctl({"--sim", "--rate", "200", "monitor", "--count", "5", "--csv",
                                 folder.file("rows.csv"), "--plot", folder.file("latest.svg")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(complete_rows(read_text(folder.file("rows.csv"))), 5u);
  struct stat rows {};
  ASSERT_EQ(::stat(folder.file("rows.csv").c_str(), &rows), 0);
  EXPECT_EQ(rows.st_mode & 07777, 0640u);
  EXPECT_TRUE(fs::is_symlink(folder.file("latest.svg"))) << "the link stays a link";
  EXPECT_EQ(fs::read_symlink(folder.file("latest.svg")), "plot.svg");
  // The plot with 5 points matches the 5 rows, so the file behind the link is the one written by
  // this run.
  EXPECT_EQ(plotted_points(folder.file("plot.svg")), "5\n") << "its target is the new plot";
  struct stat plot {};
  ASSERT_EQ(::stat(folder.file("plot.svg").c_str(), &plot), 0);
  EXPECT_EQ(plot.st_mode & 07777, 0604u);
  // Exactly three names: no temporary files remain after a completed run.
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"latest.svg", "plot.svg", "rows.csv"}));
}

TEST(MonitorDestinations, AKilledRunLeavesTheOldFileAndTheNextRunRemovesItsLeftover) {
  const Folder folder;
  const std::string csv = folder.file("keep.csv");
  write_text(csv, "the user's rows\n");
  {
    // No --count, so monitor runs until it is killed.
    testing::Child monitor(kFocusctl, {"--sim", "--json", "--rate", "200", "monitor", "--csv", csv});
    // A row on the output was written to the file first.
    for (int row = 0; row < 3; ++row) ASSERT_TRUE(monitor.read_line(20s)) << "row " << row;
    // SIGKILL cannot be caught, so focusctl gets no chance to put its file in place or clean up.
    monitor.send_signal(SIGKILL);
    EXPECT_EQ(monitor.wait(20s).signal, SIGKILL);
  }
  EXPECT_EQ(read_text(csv), "the user's rows\n");
  const std::vector<std::string> left = folder.names();
  // keep.csv plus one leftover; sorted, the leftover's leading dot puts it first.
  ASSERT_EQ(left.size(), 2u);
  // rfind at position 0 is a prefix test on the leftover's name.
  EXPECT_EQ(left[0].rfind(".keep.csv.focus-tmp.", 0), 0u) << left[0];
  EXPECT_GE(complete_rows(read_text(folder.file(left[0]))), 3u) << "the rows so far, in the leftover";

  // A second run on the same target removes the leftover, whose process no longer exists.
  const Finished next = focusctl({"--sim", "--rate", "200", "monitor", "--count", "4", "--csv", csv});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(complete_rows(read_text(csv)), 4u);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"keep.csv"}) << "the leftover removed";
}

TEST(MonitorDestinations, AFifoOrTheOutputIsWrittenDirectly) {
  const Folder folder;
  const std::string fifo = folder.file("rows.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Started before focusctl so the FIFO has a reader; opening a FIFO for writing waits for one.
  testing::Child reader("/bin/cat", {fifo});
  const Finished run = focusctl({"--sim", "--rate", "200", "monitor", "--count", "3", "--csv", fifo});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const Finished read = reader.wait(20s);
  EXPECT_EQ(complete_rows(read.out), 3u) << read.out;
  // No temporary file beside the FIFO, so it was written to directly and not replaced.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"rows.fifo"});

  // /dev/stdout into a file: the rows go where the output goes, among its
  // lines, none overwriting another.
  const std::string out = folder.file("out.txt");
  // The shell redirect makes /dev/stdout the file out.txt, so the CSV and the ordinary output
  // share one file.
  const Finished redirected = testing::run_program(
      "/bin/sh",
      {"-c", "'" + kFocusctl + "' --sim --rate 200 monitor --count 3 --csv /dev/stdout > '" + out + "'"}, "",
      60s);
  EXPECT_EQ(redirected.exit_code, 0) << redirected.err;
  const std::string text = read_text(out);
  EXPECT_NE(text.find("host_ms,kind,status,code,value\n"), std::string::npos) << text;
  EXPECT_NE(text.find("3 results in "), std::string::npos) << text;
  std::size_t rows = 0;
  // Each of the three result rows holds this run of fields; counting it shows no row was
  // overwritten by another line.
  for (std::size_t at = text.find(",2,1,0,"); at != std::string::npos; at = text.find(",2,1,0,", at + 1))
    ++rows;
  EXPECT_EQ(rows, 3u) << text;
}

// What stops a monitor run: a signal, or a reader of its output that goes
// away (signal 0: `| head -n 6`).
struct Stop {
  const char* name;
  // 0 stands for the broken-pipe case, where no signal is sent.
  int signal;
};

// Lets gtest print the parameter by its name in failure messages.
void PrintTo(const Stop& stop, std::ostream* out) {
  *out << stop.name;
}

class MonitorStops : public ::testing::TestWithParam<Stop> {};

TEST_P(MonitorStops, WithCompleteRowsAPlotAndNoLink) {
  const Folder folder;
  const std::string csv = folder.file("t.csv"), svg = folder.file("t.svg"), link = folder.file("L");
  const std::vector<std::string> args = {"--sim",   "--link", link, "--rate", "200",
                                         "monitor", "--csv",  csv,  "--plot", svg};
  std::string out;
  // Signal cases drive a child directly; the broken-pipe case goes through a shell pipeline.
  if (GetParam().signal != 0) {
    testing::Child monitor(kFocusctl, args);
    // The start, the headings, then results.
    for (int line = 0; line < 6; ++line) ASSERT_TRUE(monitor.read_line(20s)) << "line " << line;
    monitor.send_signal(GetParam().signal);
    const Finished finished = monitor.wait(20s);
    ASSERT_FALSE(finished.timed_out);
    EXPECT_EQ(finished.signal, 0);
    // A caught signal ends monitor in order, with exit 0 and no death by signal.
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
    out = finished.out;
  } else {
    // Each argument is single-quoted for the shell; the mkdtemp paths contain no quotes.
    std::string command = "'" + kFocusctl + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    // head exits after six lines and closes the pipe, so focusctl's next write to its output
    // fails.
    const Finished piped = testing::run_program("/bin/sh", {"-c", command + " | head -n 6"}, "", 60s);
    ASSERT_FALSE(piped.timed_out);
    EXPECT_NE(piped.err.find("the output was closed after"), std::string::npos) << piped.err;
  }
  const std::size_t rows = complete_rows(read_text(csv));
  EXPECT_GE(rows, 3u);
  // The plot's point count equals the CSV's row count, so both were finished from the same
  // results.
  EXPECT_EQ(plotted_points(svg), std::to_string(rows) + "\n") << "the plot holds the rows";
  if (GetParam().signal != 0) {
    // Only the signal cases keep focusctl's output to check its summary line.
    EXPECT_NE(out.find(std::to_string(rows) + " results in "), std::string::npos) << out;
  }
  EXPECT_FALSE(exists(link)) << "the simulator's link removed";
}

INSTANTIATE_TEST_SUITE_P(Stops, MonitorStops,
                         ::testing::Values(Stop{"SIGTERM", SIGTERM}, Stop{"SIGHUP", SIGHUP},
                                           Stop{"SIGINT", SIGINT}, Stop{"broken_pipe", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Any other command mid-call: SIGTERM and SIGHUP still end focusctl at
// once, as they would, but the simulator's link goes first; Ctrl-C cancels
// the waiting call, and focusctl ends by itself (exit 130), link removed.
class MidCallSignal : public ::testing::TestWithParam<Stop> {};

TEST_P(MidCallSignal, EndsFocusctlAndRemovesTheLink) {
  const Folder folder;
  const std::string link = folder.file("L"), log = folder.file("sim.log");
  // With --timeout 0 the call waits until something ends it.
  testing::Child focusing(
      kFocusctl, {"--sim", "--link", link, "--log", log, "--silent", "A1", "single-focus", "--timeout", "0"});
  // Waiting for a completion that never comes once the request is logged.
  const auto limit = std::chrono::steady_clock::now() + 20s;
  // Polls the simulator's log every 10 ms for up to 20 seconds until the request is recorded.
  while (read_text(log).find("single-focus (A1)") == std::string::npos &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(read_text(log).find("single-focus (A1)"), std::string::npos) << "the request went out";
  // The link is present before the signal, so its absence afterwards shows focusctl removed it.
  ASSERT_TRUE(exists(link));
  focusing.send_signal(GetParam().signal);
  const Finished finished = focusing.wait(20s);
  ASSERT_FALSE(finished.timed_out);
  if (GetParam().signal == SIGINT) {
    // Ctrl-C cancels the waiting call: focusctl ends by itself, exit 130.
    EXPECT_EQ(finished.signal, 0);
    EXPECT_EQ(finished.exit_code, 130);
  } else {
    // SIGTERM and SIGHUP still end the process by that signal, with the link already removed.
    EXPECT_EQ(finished.signal, GetParam().signal) << "ended as the signal ends a program";
  }
  EXPECT_FALSE(exists(link));
}

INSTANTIATE_TEST_SUITE_P(Signals, MidCallSignal,
                         ::testing::Values(Stop{"SIGTERM", SIGTERM}, Stop{"SIGHUP", SIGHUP},
                                           Stop{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimulatorLog, ASimulatorThatCannotStartLeavesTheLogAsItWas) {
  const Folder folder;
  const std::string log = folder.file("sim.log"), link = folder.file("taken");
  write_text(log, "the user's log\n");
  // An existing regular file at the link path, which the simulator refuses to use.
  write_text(link, "");
  const Finished run = focusctl({"--sim", "--link", link, "--log", log, "laser-off"});
  // Exit 3 when the simulator cannot start; the log is left untouched, shown below.
  EXPECT_EQ(run.exit_code, 3) << run.err;
  EXPECT_NE(run.err.find("the path exists"), std::string::npos) << run.err;
  EXPECT_EQ(read_text(log), "the user's log\n");

  const Finished started = focusctl({"--sim", "--log", log, "laser-off"});
  EXPECT_EQ(started.exit_code, 0) << started.err;
  // Once the simulator starts, the log is replaced and holds the request sent.
  EXPECT_NE(read_text(log).find("host->dev  5A 01 01 A7 01 97 C1"), std::string::npos) << read_text(log);
  EXPECT_EQ(read_text(log).find("the user's log"), std::string::npos) << "replaced once the run started";
}

// Two runs may write the same file at once: a run removes only leftovers
// whose process is gone, never another live run's temporary file.
TEST(OutputFile, RemovesOnlyTheLeftoversOfRunsThatAreGone) {
  const Folder folder;
  const std::string target = folder.file("rows.csv");
  write_text(target, "old\n");
  // The child exits at once and is reaped, so its pid names a run that is gone.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  // The temporary name a run with that pid would use for the target.
  const std::string dead = output::temporary_path(target, static_cast<unsigned long>(gone)).string();
  // The parent of the test process is alive throughout, so its name stands for a live run's file.
  const std::string live = output::temporary_path(target, static_cast<unsigned long>(::getppid())).string();
  // Looks like a leftover but has no pid suffix, so it is not treated as one.
  const std::string other = folder.file(".rows.csv.focus-tmp.x1");
  for (const std::string& path : {dead, live, other}) write_text(path, "partial\n");

  std::vector<output::CheckedDestination> checked;
  std::string error;
  // Checks each (option, path) pair and fills checked; on failure error holds the reason.
  ASSERT_TRUE(output::check_destinations({{"--csv", target}}, checked, error)) << error;
  output::OutputFile file;
  // Opening removes the leftover of the gone pid, shown by the next check.
  ASSERT_TRUE(file.open(checked.front(), error)) << error;
  EXPECT_FALSE(exists(dead));
  EXPECT_TRUE(exists(live)) << "a live run's file";
  EXPECT_TRUE(exists(other)) << "not a name of ours";
  // The target keeps its old contents until finish.
  EXPECT_EQ(read_text(target), "old\n") << "untouched while being written";
  ASSERT_TRUE(file.write("new\n"));
  // finish moves the temporary file into place; the run's own temporary name then no longer
  // exists.
  ASSERT_TRUE(file.finish(error)) << error;
  EXPECT_EQ(read_text(target), "new\n");
  EXPECT_FALSE(exists(output::temporary_path(target, static_cast<unsigned long>(::getpid())).string()));

  // Dropped unfinished: its temporary file goes, the file stays.
  output::OutputFile dropped;
  ASSERT_TRUE(dropped.open(checked.front(), error)) << error;
  ASSERT_TRUE(dropped.write("never\n"));
  // abandon discards the temporary file and leaves the target as the last finished run made it.
  dropped.abandon();
  EXPECT_EQ(read_text(target), "new\n");
  // Three names: rows.csv, the live run's file and the non-matching one.
  EXPECT_EQ(folder.names().size(), 3u) << "rows.csv and the two that are not ours to remove";
}

// Ports that cannot be opened are skipped, nothing written to them: that is
// not a port that stayed silent.
TEST(PortsProbe, EveryPortSkippedHasItsOwnExitCode) {
  const Folder folder;
  write_text(folder.file("not-a-line"), "");
  const Finished skipped =
      focusctl({"--json", "ports", "--probe", "--yes", folder.file("not-a-line"), folder.file("missing")});
  // Exit 3 when every port given was skipped, one a regular file and one missing, so none was
  // probed.
  EXPECT_EQ(skipped.exit_code, 3) << skipped.out << skipped.err;
  EXPECT_NE(skipped.err.find("no port was probed: each was skipped"), std::string::npos) << skipped.err;
  const auto objects = testing::parse_json_lines(skipped.out);
  ASSERT_TRUE(objects && objects->size() == 1) << skipped.out;
  // The single JSON object reports zero ports probed.
  EXPECT_EQ(objects->front().at("probed").get<long long>(), 0);
  EXPECT_EQ(read_text(folder.file("not-a-line")), "") << "nothing written";
}

}  // namespace
}  // namespace focus::ctl
