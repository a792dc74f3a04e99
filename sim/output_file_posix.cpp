#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "output_file_system.h"

namespace focus::output::system {

namespace fs = std::filesystem;

namespace {

std::error_code from_errno() {
  return {errno, std::generic_category()};
}

std::FILE* as_stream(int fd, const char* mode, std::error_code& error) {
  if (fd < 0) {
    error = from_errno();
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    error = from_errno();
    ::close(fd);
  }
  return file;
}

}  // namespace

unsigned long current_pid() {
  return static_cast<unsigned long>(::getpid());
}

bool process_alive(unsigned long pid) {
  const auto id = static_cast<pid_t>(pid);
  if (id <= 0 || static_cast<unsigned long>(id) != pid) return false;
  return ::kill(id, 0) == 0 || errno == EPERM;
}

bool is_device_path(const fs::path& path) {
  std::error_code error;
  const std::string absolute = fs::absolute(path, error).lexically_normal().string();
  return absolute.rfind("/dev/", 0) == 0 || absolute.rfind("/proc/", 0) == 0;
}

std::error_code check_writable_file(const fs::path& file) {
  if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) return from_errno();
  return {};
}

std::error_code check_writable_folder(const fs::path& folder) {
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return from_errno();
  return {};
}

std::FILE* create_exclusive(const fs::path& path, const fs::path* permissions_of, std::error_code& error) {
  struct stat old {};
  if (permissions_of != nullptr && ::stat(permissions_of->c_str(), &old) != 0) {
    // Gone since it was checked: the new file is a new file.
    if (errno != ENOENT) {
      error = from_errno();
      return nullptr;
    }
    permissions_of = nullptr;
  }
  // Private until it has the old file's permissions: nobody may open it
  // meanwhile and read what is written later.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        permissions_of != nullptr ? 0600 : 0666);
  if (fd >= 0 && permissions_of != nullptr) {
    // Owner and group where allowed (the group, to one of ours); before the
    // mode, which a change of owner may clear bits of.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] const int kept_group = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) {
      error = from_errno();
      ::close(fd);
      ::unlink(path.c_str());
      return nullptr;
    }
  }
  return as_stream(fd, "w", error);
}

std::FILE* open_in_place(const fs::path& path, std::error_code& error) {
  // One of this process's own descriptors (/dev/stdout, /dev/fd/3): a
  // duplicate shares its offset, so that what goes out there interleaves
  // with the rest instead of overwriting it when it leads to a file.
  const std::string name = path.lexically_normal().string();
  int own = -1;
  if (name == "/dev/stdout") own = STDOUT_FILENO;
  if (name == "/dev/stderr") own = STDERR_FILENO;
  for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string prefix = folder;
    if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() &&
        name.find_first_not_of("0123456789", prefix.size()) == std::string::npos &&
        name.size() - prefix.size() < 9) {
      own = std::stoi(name.substr(prefix.size()));
    }
  }
  if (own >= 0) return as_stream(::fcntl(own, F_DUPFD_CLOEXEC, 0), "w", error);
  return as_stream(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC), "a", error);
}

std::error_code sync(std::FILE* file) {
  if (::fsync(::fileno(file)) != 0 && errno != EINVAL && errno != EROFS) return from_errno();
  return {};
}

std::error_code replace(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return from_errno();
  return {};
}

std::error_code last_c_error() {
  return from_errno();
}

}  // namespace focus::output::system
