// What the Windows file-system code shares beyond the FileSystem interface.
#pragma once

#include <windows.h>

#include <string_view>

#include "base/result.h"

namespace zv::fs {

// The error of a failed call: "<op> <path>: <the system's text for code>", with the kind
// callers branch on (NotFound, Exists, Busy for a sharing violation, else System).
Error winError(std::string_view op, std::string_view path, DWORD code);

}  // namespace zv::fs
