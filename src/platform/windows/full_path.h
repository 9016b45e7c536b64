// The absolute, lexically cleaned form of a UTF-8 path, made without asking Windows to
// parse the name itself: GetFullPathNameW turns "nul" or "con.txt" into device paths, but
// inside a vault those are ordinary file names.
#pragma once

#include <optional>
#include <string>

namespace zv::win {

// nullopt only when the current directory cannot be read.
std::optional<std::string> fullPath(const std::string& path);

}  // namespace zv::win
