// The no-replace rename for file systems without RENAME_NOREPLACE, separate so that tests
// can run it on any file system.
#pragma once

#include <string>

#include "base/result.h"

namespace zv::fs::posix {

// Files (and links) move by link() + unlink(), which refuses an existing target
// atomically; directories, and files where hard links are unsupported, after checking
// that nothing is at `to`. Errors read "rename <from> <to>: <text>".
Status renameWithoutReplacing(const std::string& from, const std::string& to);

}  // namespace zv::fs::posix
