// Text conversion at the Win32 boundary, the "\\?\" path form and system error texts.
#include "platform/windows/text.h"

#include <climits>

#include "base/paths.h"
#include "platform/windows/unique_handle.h"

namespace zv::win {
namespace {

constexpr std::string_view kExtendedPrefix = "\\\\?\\";

// GetFullPathNameW on a short, fixed name ("." is never used; see fullPath), growing the
// buffer as the call asks.
std::optional<std::wstring> fullPathNameOf(const wchar_t* name) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFullPathNameW(name, static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n);
  }
}

std::optional<std::string> currentDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return narrow(buffer);
    }
    buffer.resize(n);
  }
}

bool isSlash(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  if (utf8.size() > INT_MAX) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  if (utf16.size() > INT_MAX) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::optional<std::string> fullPath(const std::string& path) {
  if (path::isAbsoluteWindows(path)) return path::cleanWindows(path);
  std::string base;
  std::string rest = path;
  if (!path.empty() && isSlash(path[0])) {
    // "\x": the root of the current drive (or share).
    auto root = fullPathNameOf(L"\\");
    if (!root) return std::nullopt;
    base = narrow(*root);
  } else if (path.size() >= 2 && path[1] == ':' &&
             ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    // "D:x": the current directory of drive D.
    const wchar_t drive[] = {static_cast<wchar_t>(static_cast<unsigned char>(path[0])), L':', L'\0'};
    auto dir = fullPathNameOf(drive);
    if (!dir) return std::nullopt;
    base = narrow(*dir);
    rest = path.substr(2);
  } else {
    auto cwd = currentDirectory();
    if (!cwd) return std::nullopt;
    base = std::move(*cwd);
  }
  return path::cleanWindows(base + "\\" + rest);
}

namespace {

std::wstring extendedPathUnchecked(const std::string& path) {
  // Already in the extended form: Windows takes it literally, and so do we.
  if (path.compare(0, kExtendedPrefix.size(), kExtendedPrefix) == 0) return widen(path);
  const std::optional<std::string> full = fullPath(path);
  if (!full) return widen(path);
  if (full->size() >= 2 && isSlash((*full)[0]) && isSlash((*full)[1])) {
    return L"\\\\?\\UNC\\" + widen(std::string_view(*full).substr(2));
  }
  return L"\\\\?\\" + widen(*full);
}

}  // namespace

std::wstring extendedPath(const std::string& path) {
  std::wstring wide = extendedPathUnchecked(path);
  // The system counts a path's length in a 16-bit number of bytes. Wine wraps a longer one
  // around and acts on the short path that is left (a crafted name once made a directory
  // beside the target that way), so it is never handed over: no call finds an empty path.
  if (wide.size() > kMaxPathLength) return {};
  return wide;
}

std::string messageText(DWORD code, HMODULE module) {
  wchar_t* text = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (module ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  const DWORD n = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const UniqueLocalMemory owner(text);
  if (n == 0 || text == nullptr) return {};
  std::wstring_view view(text, n);
  while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ')) view.remove_suffix(1);
  return narrow(view);
}

std::string systemErrorText(DWORD code) {
  std::string text = messageText(code);
  return text.empty() ? "winapi error #" + std::to_string(code) : text;
}

}  // namespace zv::win
