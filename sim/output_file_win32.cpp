#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <string>

#include "output_file_system.h"

namespace focus::output::system {

namespace fs = std::filesystem;

namespace {

std::error_code from_last_error() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

std::wstring upper(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
  return text;
}

}  // namespace

unsigned long current_pid() {
  return GetCurrentProcessId();
}

bool process_alive(unsigned long pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  // Access denied means a process with that id exists under another user, so it counts as alive
  // and its temporary file is kept.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // A process that has exited can still be opened while something holds a handle to it; its exit
  // code shows it has ended.
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

bool is_device_path(const fs::path& path) {
  const std::wstring text = path.wstring();
  if (text.rfind(L"\\\\.\\", 0) == 0) return true;
  // The names Windows keeps for devices in every folder, with any
  // extension: NUL, NUL.txt.
  std::wstring stem = path.filename().wstring();
  // "logs\nul.txt" gives the file name "nul.txt" and the stem "NUL"; a name with no dot keeps all
  // of it.
  stem = upper(stem.substr(0, stem.find(L'.')));
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (stem == device) return true;
  }
  // Only a four-character stem, COM1 to COM9 or LPT1 to LPT9.
  return stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) && stem[3] >= L'1' &&
         stem[3] <= L'9';
}

std::error_code check_writable_file(const fs::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  // A missing file passes: only the read-only attribute refuses.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return std::make_error_code(std::errc::permission_denied);
  }
  return {};
}

std::error_code check_writable_folder(const fs::path&) {
  // Windows says so only when a file is made there: the open does.
  return {};
}

std::FILE* create_exclusive(const fs::path& path, const fs::path*, std::error_code& error) {
  // Shared for deletion, so that the file can be renamed while it is open;
  // a new file takes the folder's permissions, as the old one had.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = from_last_error();
    return nullptr;
  }
  // On success the CRT descriptor owns the handle; otherwise the handle is closed here and the
  // empty file deleted.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    error = std::make_error_code(std::errc::too_many_files_open);
    CloseHandle(handle);
    DeleteFileW(path.c_str());
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    error = std::make_error_code(std::errc::not_enough_memory);
    // Closing the descriptor also closes the handle it took over.
    _close(fd);
    DeleteFileW(path.c_str());
  }
  return file;
}

std::FILE* open_in_place(const fs::path& path, std::error_code& error) {
  std::FILE* file = _wfopen(path.c_str(), L"ab");
  if (file == nullptr) error = std::error_code(errno, std::generic_category());
  return file;
}

std::error_code sync(std::FILE* file) {
  std::fflush(file);
  // FlushFileBuffers needs the C buffer handed to the system first, which the fflush above does.
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))))) return from_last_error();
  return {};
}

std::error_code replace(const fs::path& from, const fs::path& to) {
  // Write-through makes the move return only once it is on disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return from_last_error();
  }
  return {};
}

std::error_code last_c_error() {
  return {errno, std::generic_category()};
}

}  // namespace focus::output::system
