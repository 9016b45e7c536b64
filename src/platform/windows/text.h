// UTF-8 <-> UTF-16 at the Win32 boundary, and the "\\?\" form of paths (Windows only).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace zv::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The absolute, lexically cleaned form of a UTF-8 path, made without asking Windows to
// parse the name itself: GetFullPathNameW turns "nul" or "con.txt" into device paths, but
// inside a vault those are ordinary file names. nullopt only when the current directory
// cannot be read.
std::optional<std::string> fullPath(const std::string& path);

// The longest path the system takes, in UTF-16 units.
constexpr size_t kMaxPathLength = 32767;

// The "\\?\" absolute form of a UTF-8 path ("\\?\UNC\server\share\..." for network paths),
// so that long paths work and device names (CON, NUL, ...) are ordinary names. Empty when
// the result would be longer than kMaxPathLength.
std::wstring extendedPath(const std::string& path);

// The text of an error code from a module's message table (searched before the system's,
// when given), without the line break and spaces at its end; empty when there is none.
std::string messageText(DWORD code, HMODULE module = nullptr);
// The system's text for an error code, or "winapi error #<code>" when it has none.
std::string systemErrorText(DWORD code);

}  // namespace zv::win
