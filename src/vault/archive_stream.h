// The archive stream: every file and directory of a locked folder, each with its relative
// path, mode word, modification time and content, as one byte stream ("ZVARC1", entries,
// a 0 byte). The reader treats the stream as hostile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "base/result.h"
#include "platform/fs.h"
#include "vault/items.h"

namespace zv {

// Writes the stream of `items` (in list order) into sink. A file whose length differs from
// the size recorded by the walk fails the whole write (it changed while locking).
// The files are read through fsys.
Status writeArchiveStream(ByteSink& sink, const std::vector<Item>& items,
                          fs::FileSystem& fsys);
Status writeArchiveHeader(ByteSink& sink, uint8_t type, std::string_view rel, uint32_t mode,
                          int64_t modTimeNs, int64_t size);

// Restores the stream read from src inside dir (an absolute path); nothing existing is
// overwritten. What was created before an error stays in dir. Directories are created with
// at least owner read, write and search (0700), whatever their stored bits, so that their
// contents can be restored; the caller applies the stored bits (mode & 0777) once nothing
// more is written into them, deepest first.
Result<std::vector<RestoreItem>> extractArchiveStream(ByteSource& src, const std::string& dir,
                                                      fs::FileSystem& fsys);

// "文件在加密过程中被修改：<rel>": a file changed after the walk recorded it.
Error fileChangedWhileLocking(std::string_view rel);

// The normalised relative path of an entry name, or "恢复数据包含不安全路径。".
Result<std::string> safeArchiveRel(std::string_view name);

}  // namespace zv
