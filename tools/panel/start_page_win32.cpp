// The start page on Windows: a new file in %LOCALAPPDATA%\focus (the
// user's own profile) whose access list admits this user alone, opened
// with ShellExecuteW, the desktop's handler for .html.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h:
#include <sddl.h>
#include <shellapi.h>

#include <random>
#include <string>

#include "console_win32.h"
#include "start_page.h"

namespace focus::ctl::panel {

namespace {

std::wstring wide(const std::string& utf8) {
  return console_utf16(utf8);
}

// The first call, with no buffer, returns the byte count needed and the second fills it. A failed
// conversion (size 0) gives an empty string.
std::string narrow(const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr,
                          nullptr);
  }
  return out;
}

// The system text ends in ".\r\n", which is trimmed before the code is appended: "Access is
// denied.\r\n" with code 5 becomes "Access is denied (error 5)".
std::string error_text(DWORD code) {
  char text[256] = {0};
  DWORD size = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                text, sizeof text, nullptr);
  while (size > 0 && (text[size - 1] == '\r' || text[size - 1] == '\n' || text[size - 1] == '.')) --size;
  std::string out(text, size);
  out += " (error ";
  out += std::to_string(code);
  out += ")";
  return out;
}

// "D:P(A;;FA;;;<this user's SID>)": full access for this user, nothing
// inherited, nobody else.
bool user_only_descriptor(PSECURITY_DESCRIPTOR& descriptor, std::string& error) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    error = "cannot read this user's identity: " + error_text(::GetLastError());
    return false;
  }
  // This first call is expected to fail and only reports the size needed for TOKEN_USER and the
  // SID it points into.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // The SID lives inside this buffer, so the buffer must outlive ConvertSidToStringSidW.
  std::string buffer(size, '\0');
  const bool got = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  ::CloseHandle(token);
  LPWSTR sid = nullptr;
  if (!got || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    error = "cannot read this user's identity: " + error_text(::GetLastError());
    return false;
  }
  // P protects the list from inheriting the folder's entries, and FA gives full access to this SID
  // alone.
  std::wstring sddl = L"D:P(A;;FA;;;";
  sddl += sid;
  sddl += L")";
  ::LocalFree(sid);
  // The system allocates the descriptor; the caller frees it with LocalFree, as write does after
  // CreateFileW.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    error = "cannot make the start page's access list: " + error_text(::GetLastError());
    return false;
  }
  return true;
}

// 16 hex digits of 4 random bits each give 64 bits, as in "focus-panel-0123456789abcdef.html".
std::wstring random_name() {
  std::random_device random;
  static const wchar_t digits[] = L"0123456789abcdef";
  std::wstring name = L"focus-panel-";
  for (int i = 0; i < 16; ++i) name += digits[random() & 15U];
  return name + L".html";
}

}  // namespace

// The folder is removed only when this run made it, and RemoveDirectoryW succeeds only once the
// folder is empty.
StartPage::~StartPage() {
  if (!path_.empty()) ::DeleteFileW(wide(path_).c_str());
  if (!made_folder_.empty()) ::RemoveDirectoryW(wide(made_folder_).c_str());
}

bool StartPage::write(const std::string& url, std::string& error) {
  wchar_t local[MAX_PATH] = {0};
  // A result of 0 means unset, and a result of MAX_PATH or more is the size a longer value would
  // need; both are refused.
  const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    error = "%LOCALAPPDATA% is not set";
    return false;
  }
  const std::wstring folder = std::wstring(local) + L"\\focus";
  // An existing folder is reused but not recorded, so the destructor leaves it in place.
  if (::CreateDirectoryW(folder.c_str(), nullptr)) {
    made_folder_ = narrow(folder);
  } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
    error = "cannot make the folder " + narrow(folder) + ": " + error_text(::GetLastError());
    return false;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!user_only_descriptor(descriptor, error)) return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const std::wstring name = folder + L"\\" + random_name();
  // CREATE_NEW: a file of this run's own, never one already there.
  const HANDLE file =
      ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Taken before LocalFree, which could overwrite the last error.
  const DWORD create_error = ::GetLastError();
  ::LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot write the start page in " + narrow(folder) + ": " + error_text(create_error);
    return false;
  }
  path_ = narrow(name);
  const std::string page = start_page_html(url);
  DWORD written = 0;
  // A short write counts as a failure too.
  const bool whole = ::WriteFile(file, page.data(), static_cast<DWORD>(page.size()), &written, nullptr) &&
                     written == page.size();
  // The error is read before CloseHandle, so it is still WriteFile's.
  if (!whole) error = "cannot write the start page " + path_ + ": " + error_text(::GetLastError());
  ::CloseHandle(file);
  return whole;
}

bool open_in_browser(const std::string& path, std::string& error) {
  // The path as the one argument of the "open" verb: no command line
  // carries the token.
  const HINSTANCE result =
      ::ShellExecuteW(nullptr, L"open", wide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  const auto code = reinterpret_cast<INT_PTR>(result);
  // ShellExecuteW returns a value above 32 on success; 32 or less is an error code, reported as it
  // is.
  if (code <= 32) {
    error = "ShellExecute failed with " + std::to_string(code);
    return false;
  }
  return true;
}

}  // namespace focus::ctl::panel
