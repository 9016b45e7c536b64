// Lexical path handling. Paths are UTF-8 text. The program uses the native rules of the
// platform it runs on (backslashes and drive letters on Windows, slashes on POSIX); both
// rule sets are available everywhere so that either can be tested on any machine.
#pragma once

#include <string>
#include <string_view>

namespace zv::path {

// Lexical clean: repeated separators collapse, "." elements drop, ".." removes the element
// before it (never climbing above a root), a trailing separator drops, and an empty result
// becomes ".". On Windows '/' counts as a separator too and the result uses '\'; a volume
// ("C:", "\\server\share") is kept as the root.
std::string cleanWindows(std::string_view p);
std::string cleanPosix(std::string_view p);
bool isAbsoluteWindows(std::string_view p);
bool isAbsolutePosix(std::string_view p);

// Native rules.
char separator();
std::string clean(std::string_view p);
bool isAbsolute(std::string_view p);
// a joined with b by one separator, cleaned. An empty a or b yields the other, cleaned.
std::string join(std::string_view a, std::string_view b);
// Every '/' turned into the native separator (identity on POSIX).
std::string fromSlash(std::string_view p);
// Every native separator turned into '/'.
std::string toSlash(std::string_view p);
// The last element, and everything before it (cleaned), by native rules.
std::string baseName(std::string_view p);
std::string dirName(std::string_view p);

// The form for comparing paths without letter case, as the platform maps case
// (base/letter_case.h); bytes that are not valid UTF-8 unchanged.
std::string foldCase(std::string_view s);

// True when clean(path), folded, equals clean(root), folded, or begins with it followed by
// the native separator. A byte comparison. A root that keeps its trailing separator after
// cleaning ("C:\", "/") contains everything below it.
bool isInside(std::string_view root, std::string_view path);

}  // namespace zv::path
