// The files the tools write (focus-sim's --log, focusctl's --csv and
// --plot): every destination is checked before any is opened, a regular
// file is replaced only by a complete new one, and neither a refusal nor a
// crash empties a file the user had.
//
// A regular file (or the file a symlink leads to) is written to a
// temporary file beside it, ".NAME.focus-tmp.PID", which takes the old
// file's permissions and is renamed over it once complete. A leftover of a
// run that was killed (its PID no longer alive) is removed by the next run
// that writes NAME. A destination that is not a regular file (a fifo, a
// terminal, /dev/stdout, /dev/null; on Windows NUL or CON) is written in
// place.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace focus::output {

// How a file is written, for the tools' --help.
inline constexpr const char* kHowFilesAreWritten =
    "Every file is checked before anything is opened or sent, and two names of one file (a symlink, a hard "
    "link) are refused. A regular file, or the file a symlink leads to, is written to .NAME.focus-tmp.PID "
    "beside it and renamed over it once complete, with the old file's permissions: until then the old file "
    "stays as it was, whatever stops the run, and a leftover of a killed run is removed by the next run that "
    "writes NAME. A fifo, a terminal, /dev/stdout or another device is written directly.";

// A destination as the command line names it.
struct Destination {
  std::string option;  // "--csv", for messages
  std::string path;
  // A file is written; a new link (focus-sim's --link) is only made, and
  // counts here so that no file is written where it will stand.
  enum class Kind { file, new_link } kind = Kind::file;
};

// A destination found writable.
struct CheckedDestination {
  std::string option;
  std::string path;              // as given
  std::filesystem::path target;  // symlinks followed: the file written
  bool in_place = false;         // not a regular file: written directly
  bool exists = false;
};

// Checks every destination before any is opened: each file can be written
// (its folder exists and is writable, it is no folder, an existing file is
// writable) and no two name the same file, compared as files (device and
// inode, or the resolved path of a file yet to be made), not as strings.
// False, with `error` the refusal, otherwise; `checked` holds the files in
// the order given (new links left out).
bool check_destinations(const std::vector<Destination>& wanted, std::vector<CheckedDestination>& checked,
                        std::string& error);

// One destination being written. Until it is put in place the user's file
// is as it was; one dropped unfinished (a failure, or a refusal after it was
// opened) removes its temporary file.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the temporary file beside the target (leftovers of dead runs
  // removed first), or the target itself when written in place. False,
  // with the system's reason in `error`.
  bool open(const CheckedDestination& destination, std::string& error);
  bool is_open() const { return file_ != nullptr; }
  const std::string& path() const { return destination_.path; }

  // Appends; false once anything failed to go out.
  bool write(std::string_view text);
  // Hands what was written to the system, so that a reader of the file (or
  // of the temporary file, after a crash) sees it.
  bool flush();
  // Puts the file in place now, still open: for a log written as it goes,
  // which replaces the old one when the run starts.
  bool put_in_place(std::string& error);
  // Flushes, puts the file in place and closes it. False, with `error`,
  // when anything failed: then the user's file is as it was.
  bool finish(std::string& error);
  // Closes and removes the temporary file: the destination stays as it was.
  void abandon();

 private:
  CheckedDestination destination_;
  std::filesystem::path temporary_;  // empty when written in place or put in place
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  int first_error_ = 0;  // errno of the first failed write
};

// ".NAME.focus-tmp.PID" for `target`, beside it.
std::filesystem::path temporary_path(const std::filesystem::path& target, unsigned long pid);

}  // namespace focus::output
