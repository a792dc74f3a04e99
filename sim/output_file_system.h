// What output_file.cpp asks of the operating system, one function each:
// output_file_posix.cpp or output_file_win32.cpp, chosen in CMakeLists.txt.
#pragma once

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace focus::output::system {

unsigned long current_pid();
// False only when no process `pid` runs any more.
bool process_alive(unsigned long pid);

// A path the system always writes to directly, whatever it leads to:
// /dev/... and /proc/... on POSIX (/dev/stdout leads to this process's own
// descriptor), device names (NUL, CON, COM1, \\.\...) on Windows.
bool is_device_path(const std::filesystem::path& path);

// Whether this process may write the existing file, or make a file in the
// folder; the system's reason when not.
std::error_code check_writable_file(const std::filesystem::path& file);
std::error_code check_writable_folder(const std::filesystem::path& folder);

// A new file at `path`, refused when anything is there. With
// `permissions_of`, it takes that file's permissions (and owner and group
// where the system allows) before anything is written; otherwise those of a
// new file. Null, with `error`, on failure.
std::FILE* create_exclusive(const std::filesystem::path& path, const std::filesystem::path* permissions_of,
                            std::error_code& error);
// The existing destination itself, written from where it stands without
// truncating (a fifo, a terminal, a device).
std::FILE* open_in_place(const std::filesystem::path& path, std::error_code& error);
// What was written, onto the disk.
std::error_code sync(std::FILE* file);
// `from` renamed over `to` in one step; `from` may still be open.
std::error_code replace(const std::filesystem::path& from, const std::filesystem::path& to);
// The error of the C library's last failed call (errno).
std::error_code last_c_error();

}  // namespace focus::output::system
