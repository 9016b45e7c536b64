// The lock walk. Besides the items it stores, it reports what a collected directory holds
// that the vault cannot store, since removing that directory would lose those entries.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "vault/items.h"

namespace zv {

struct FolderScan {
  std::vector<Item> items;  // sorted by rel, ascending byte order
  // rel paths ('/' separators) of entries inside collected directories that are not
  // stored: links, junctions, special files, reserved names, the executable; and of
  // entries whose name holds a backslash, which would not come back as it was.
  std::vector<std::string> unstored;
};

Result<FolderScan> scanFolder(const std::string& folder, const std::string& executablePath);

// The refusal for a non-empty FolderScan::unstored.
Error unstoredEntriesError(std::vector<std::string> paths);

}  // namespace zv
