// Extraction of the plaintext ZIP file of a version-1 vault into the unlock's staging
// directory. From there its entries take the same way into the folder as those of every
// other vault version (unlock.h).
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"
#include "vault/items.h"

namespace zv {

// Extracts every entry of the ZIP file below dir (absolute, existing) and returns them as
// restored items, in archive order. Every name is checked before anything is written:
// one that would land outside dir is refused with "恢复数据包含不安全路径。". What was
// written before a later error stays in dir, which the caller removes.
Result<std::vector<RestoreItem>> extractZip(const std::string& zipPath, const std::string& dir,
                                            fs::FileSystem& fsys);

}  // namespace zv
