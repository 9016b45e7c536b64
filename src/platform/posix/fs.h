// What the POSIX file-system code shares beyond the FileSystem interface.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zv::fs {

// The error of a failed call: "<op> <path>: <the system's text for err>", with the kind
// callers branch on (NotFound, Exists, Busy for a lock held elsewhere, else System).
Error errnoError(std::string_view op, std::string_view path, int err);

}  // namespace zv::fs

namespace zv::fs::posix {

// The no-replace rename for file systems without RENAME_NOREPLACE, separate so that tests
// can run it on any file system.
// Files (and links) move by link() + unlink(), which refuses an existing target
// atomically; directories, and files where hard links are unsupported, after checking
// that nothing is at `to`. Errors read "rename <from> <to>: <text>".
Status renameWithoutReplacing(const std::string& from, const std::string& to);

}  // namespace zv::fs::posix
