/*
 * Checks output destinations, then writes each so that a user's regular file is only ever replaced
 * by a complete one. check_destinations follows each path's symlinks, refuses one that cannot be
 * written, and refuses two names of one file. OutputFile then opens the target itself (in_place)
 * or a PID-named temporary beside it, after removing dead runs' leftovers. write and flush keep
 * the first failure; finish syncs, closes and renames the temporary over the target, and a failure
 * or destruction falls to abandon, which removes the temporary.
 */
#include "output_file.h"

#include <cerrno>
#include <utility>

#include "output_file_system.h"

namespace focus::output {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTemporaryMark = ".focus-tmp.";
// As many links as the system itself follows before it gives up.
constexpr int kMostLinks = 40;

std::string refusal(const std::string& option, const std::string& path, const std::error_code& error) {
  return "cannot write " + option + " " + path + ": " + error.message();
}

std::error_code errc(std::errc code) {
  return std::make_error_code(code);
}

// "out.csv" has no parent path, so its folder is "." rather than an empty path.
fs::path folder_of(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// The path with every symlink followed to the file it leads to (which may be
// yet to be made); a device path is kept as it is.
std::error_code follow_links(const fs::path& path, fs::path& target, bool& device) {
  target = path;
  // A chain of 40 links resolves; a 41st ends the loop with too_many_symbolic_link_levels.
  for (int hops = 0; hops <= kMostLinks; ++hops) {
    device = system::is_device_path(target);
    if (device) return {};
    std::error_code error;
    const fs::file_status status = fs::symlink_status(target, error);
    // A missing path also stops here, so a file yet to be made ends the walk at its own name.
    if (!fs::is_symlink(status)) return {};
    const fs::path next = fs::read_symlink(target, error);
    if (error) return error;
    // A relative link counts from the link's folder: "logs/run.log" leading to "old/run.log" gives
    // "logs/old/run.log".
    target = next.is_absolute() ? next : folder_of(target) / next;
  }
  return errc(std::errc::too_many_symbolic_link_levels);
}

// A file as two destinations are compared: an existing one by what it is,
// one yet to be made by its folder and its name.
struct Identity {
  fs::path file;
  bool exists = false;
};

// Two existing files match by device and inode (hard links included); two new ones match by name
// in equivalent folders, as "a.csv" and "sub/../a.csv"; one of each never matches.
bool same_file(const Identity& a, const Identity& b) {
  std::error_code error;
  if (a.exists && b.exists) return fs::equivalent(a.file, b.file, error);
  if (a.exists || b.exists) return false;
  return a.file.filename() == b.file.filename() &&
         fs::equivalent(folder_of(a.file), folder_of(b.file), error);
}

std::error_code check_file(const Destination& wanted, CheckedDestination& checked) {
  checked.option = wanted.option;
  checked.path = wanted.path;
  bool device = false;
  if (const std::error_code error = follow_links(wanted.path, checked.target, device)) return error;
  std::error_code error;
  const fs::file_status status = fs::status(checked.target, error);
  if (fs::exists(status)) {
    checked.exists = true;
    if (fs::is_directory(status)) return errc(std::errc::is_a_directory);
    // Only a regular file gets a temporary, so only then must its folder be writable as well.
    checked.in_place = device || !fs::is_regular_file(status);
    if (const std::error_code denied = system::check_writable_file(checked.target)) return denied;
    if (checked.in_place) return {};
    return system::check_writable_folder(folder_of(checked.target));
  }
  // A device path that does not exist is refused rather than made as a plain file.
  if (device) return errc(std::errc::no_such_device);
  // A path ending in a separator, such as "out/", has no file name.
  if (!checked.target.has_filename()) return errc(std::errc::is_a_directory);
  const fs::file_status folder = fs::status(folder_of(checked.target), error);
  if (!fs::exists(folder)) return errc(std::errc::no_such_file_or_directory);
  if (!fs::is_directory(folder)) return errc(std::errc::not_a_directory);
  return system::check_writable_folder(folder_of(checked.target));
}

// ".NAME.focus-tmp." for `target`, in the system's own spelling.
fs::path::string_type temporary_prefix(const fs::path& target) {
  // For "out.csv" this gives ".out.csv.focus-tmp."; native form so it compares with directory
  // entries in the system's own characters.
  fs::path name(".");
  name += target.filename();
  name += kTemporaryMark;
  return name.native();
}

// The leftovers of runs that ended before they could remove them:
// ".NAME.focus-tmp.PID" whose PID is gone (or is this process, which has
// none open yet).
void remove_leftovers(const fs::path& target) {
  const fs::path::string_type prefix = temporary_prefix(target);
  std::error_code error;
  // The walk stops quietly at its first error: leftovers are removed only as far as possible.
  for (fs::directory_iterator entry(folder_of(target), error), end; !error && entry != end;
       entry.increment(error)) {
    const fs::path::string_type name = entry->path().filename().native();
    // Only the prefix followed by one to ten characters, as ".out.csv.focus-tmp.4242".
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 10 ||
        name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    unsigned long pid = 0;
    bool digits = true;
    for (std::size_t i = prefix.size(); i < name.size() && digits; ++i) {
      digits = name[i] >= '0' && name[i] <= '9';
      pid = pid * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    if (!digits) continue;
    // This process's own PID counts, since open calls this before its temporary exists; a failed
    // removal is ignored.
    if (pid == system::current_pid() || !system::process_alive(pid)) {
      std::error_code ignored;
      fs::remove(entry->path(), ignored);
    }
  }
}

}  // namespace

fs::path temporary_path(const fs::path& target, unsigned long pid) {
  fs::path name(temporary_prefix(target));
  name += std::to_string(pid);
  return folder_of(target) / name;
}

bool check_destinations(const std::vector<Destination>& wanted, std::vector<CheckedDestination>& checked,
                        std::string& error) {
  // identities gets one entry per destination passed, so identities[i] stands for wanted[i] in the
  // message.
  checked.clear();
  std::vector<Identity> identities;
  for (const Destination& destination : wanted) {
    Identity identity;
    if (destination.kind == Destination::Kind::new_link) {
      // Made where it stands (whatever is there already refuses it).
      std::error_code ignored;
      // The link's own path, not followed; symlink_status makes even a dangling link there count
      // as existing.
      identity = {destination.path, fs::exists(fs::symlink_status(destination.path, ignored))};
    } else {
      CheckedDestination file;
      if (const std::error_code refused = check_file(destination, file)) {
        error = refusal(destination.option, destination.path, refused);
        return false;
      }
      identity = {file.target, file.exists};
      checked.push_back(std::move(file));
    }
    for (std::size_t i = 0; i < identities.size(); ++i) {
      if (!same_file(identities[i], identity)) continue;
      error = wanted[i].option + " " + wanted[i].path + " and " + destination.option + " " +
              destination.path + " are the same file: each needs a file of its own";
      return false;
    }
    identities.push_back(std::move(identity));
  }
  return true;
}

OutputFile::~OutputFile() {
  abandon();
}

// Members start at their defaults, so the abandon inside the assignment finds nothing to close.
OutputFile::OutputFile(OutputFile&& other) noexcept {
  *this = std::move(other);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  // Without this, abandon would close and remove the very file being kept.
  if (this == &other) return *this;
  abandon();
  destination_ = std::move(other.destination_);
  temporary_ = std::move(other.temporary_);
  // other is left with no stream and no temporary, so its destructor neither closes nor removes
  // what this object now holds.
  file_ = std::exchange(other.file_, nullptr);
  failed_ = other.failed_;
  first_error_ = other.first_error_;
  other.temporary_.clear();
  return *this;
}

bool OutputFile::open(const CheckedDestination& destination, std::string& error) {
  abandon();
  destination_ = destination;
  failed_ = false;
  first_error_ = 0;
  std::error_code failure;
  if (destination.in_place) {
    file_ = system::open_in_place(destination.target, failure);
  } else {
    remove_leftovers(destination.target);
    temporary_ = temporary_path(destination.target, system::current_pid());
    // Permissions are copied only from a target that existed when it was checked.
    file_ = system::create_exclusive(temporary_, destination.exists ? &destination.target : nullptr, failure);
    // Cleared so that abandon never removes a path this object did not make.
    if (file_ == nullptr) temporary_.clear();
  }
  if (file_ != nullptr) return true;
  error = refusal(destination.option, destination.path, failure);
  return false;
}

bool OutputFile::write(std::string_view text) {
  if (file_ == nullptr || failed_) return false;
  // A short write that sets no errno leaves first_error_ at 0, later reported as io_error.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    failed_ = true;
    first_error_ = errno;
  }
  return !failed_;
}

bool OutputFile::flush() {
  if (file_ == nullptr || failed_) return false;
  errno = 0;
  if (std::fflush(file_) != 0) {
    failed_ = true;
    first_error_ = errno;
  }
  return !failed_;
}

// Once renamed, temporary_ is empty: a later finish skips sync and rename, and abandon leaves the
// file where it now stands.
bool OutputFile::put_in_place(std::string& error) {
  if (!flush()) {
    error = refusal(destination_.option, destination_.path,
                    first_error_ != 0 ? std::error_code(first_error_, std::generic_category())
                                      : errc(std::errc::io_error));
    return false;
  }
  if (temporary_.empty()) return true;
  if (const std::error_code failure = system::replace(temporary_, destination_.target)) {
    error = refusal(destination_.option, destination_.path, failure);
    return false;
  }
  temporary_.clear();
  return true;
}

bool OutputFile::finish(std::string& error) {
  // Reached when finish comes without open, or after an earlier finish or abandon.
  if (file_ == nullptr) {
    error = refusal(destination_.option, destination_.path, errc(std::errc::bad_file_descriptor));
    return false;
  }
  flush();
  std::error_code failure;
  if (failed_) {
    failure = first_error_ != 0 ? std::error_code(first_error_, std::generic_category())
                                : errc(std::errc::io_error);
  } else if (!temporary_.empty()) {
    // Synced only before a rename, so the file put in place has its contents on disk; a file
    // written in place is not synced.
    failure = system::sync(file_);
  }
  errno = 0;
  // The stream is closed whatever failed before; its own error is reported only when nothing
  // earlier failed.
  if (std::fclose(std::exchange(file_, nullptr)) != 0 && !failure) failure = system::last_c_error();
  if (!failure && !temporary_.empty()) failure = system::replace(temporary_, destination_.target);
  if (!failure) {
    temporary_.clear();
    return true;
  }
  abandon();
  error = refusal(destination_.option, destination_.path, failure);
  return false;
}

// Safe to call again: both steps check what is left and clear it.
void OutputFile::abandon() {
  if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
  if (!temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    temporary_.clear();
  }
}

}  // namespace focus::output
