// The lock walk. Besides the items it stores, it reports what a collected directory holds
// that the vault cannot store, since removing that directory would lose those entries.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"
#include "vault/items.h"

namespace zv {

struct FolderScan {
  std::vector<Item> items;  // sorted by rel, ascending byte order
  // rel paths ('/' separators) of entries inside collected directories that are not
  // stored: links, junctions, special files, reserved names, the executable; of entries
  // whose name holds a backslash, which would not come back as it was; and, where names
  // are compared without letter case (Windows), of entries whose names collide so.
  std::vector<std::string> unstored;
};

Result<FolderScan> scanFolder(const std::string& folder, const std::string& executablePath,
                              fs::FileSystem& fsys);

// The sorted item list of the folder, without the executable and the reserved names; the
// refusal below when the scan found anything it cannot store.
Result<std::vector<Item>> collectItems(const std::string& folder, const std::string& executablePath,
                                       fs::FileSystem& fsys);

// The refusal for a non-empty FolderScan::unstored.
Error unstoredEntriesError(std::vector<std::string> paths);

// The names of one directory that would be the same name on a file system that ignores
// letter case (each of them), in no particular order.
std::vector<std::string> caseCollisions(const std::vector<std::string>& names);

}  // namespace zv
