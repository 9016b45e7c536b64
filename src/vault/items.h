// The records that pass between the folder walk, the archive stream and the unlock flow.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/paths.h"
#include "platform/fs.h"

namespace zv {

// One file or directory found by the lock walk. A walk may find hundreds of thousands, so
// the folder's path is shared by all of them, not repeated in each.
struct Item {
  std::shared_ptr<const std::string> root;  // the folder
  std::string rel;  // path relative to the folder, '/' separators
  bool isDir = false;
  fs::FileInfo info;  // read without following links: mode word, size, modification time

  // The path in the folder, native separators.
  std::string abs() const { return path::join(*root, path::fromSlash(rel)); }
};

// One entry restored from an archive stream.
struct RestoreItem {
  std::string rel;       // normalised relative path, '/' separators
  uint32_t mode = 0;     // the entry's whole mode word
  int64_t modTime = 0;   // nanoseconds since 1970-01-01 UTC
  bool isDir = false;
};

// Nanoseconds since the epoch, split by floor division (negative counts are before 1970).
fs::Timestamp timestampFromNanos(int64_t ns);
// The reverse, clamped to the signed 64-bit range (before 1677-09-21 or after 2262-04-11).
int64_t nanosFromTimestamp(fs::Timestamp t);

}  // namespace zv
