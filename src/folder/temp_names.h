// Every name the folder operations create in the folder. They all begin with ".zorvane-",
// which the lock walk never collects and the start-up cleanup recognises.
#pragma once

#include <string>
#include <string_view>

#include "platform/fs.h"

namespace zv {

inline constexpr std::string_view kVaultName = ".zorvane.vault";
inline constexpr std::string_view kTempPrefix = ".zorvane-";
inline constexpr std::string_view kRestorePrefix = ".zorvane-restore-";

// ".zorvane-<16 hex>.vault": the vault while it is written.
std::string tempVaultName();
// ".zorvane-restore-<16 hex>": the staging directory of an unlock.
std::string stagingDirName();
// ".zorvane-<16 hex>.zip": the plaintext ZIP of a version-1 vault.
std::string tempZipName();

// Owns a temporary file or directory of one operation: whatever is still at the path is
// removed on every way out, unless release() handed it over (the temporary vault after its
// rename). A failure to remove is left to the next start's cleanup.
class ScopedTempPath {
 public:
  explicit ScopedTempPath(std::string path, fs::FileSystem& fsys)
      : path_(std::move(path)), fsys_(fsys) {}
  ScopedTempPath(const ScopedTempPath&) = delete;
  ScopedTempPath& operator=(const ScopedTempPath&) = delete;
  ~ScopedTempPath();
  const std::string& path() const { return path_; }
  void release() { released_ = true; }

 private:
  std::string path_;
  fs::FileSystem& fsys_;
  bool released_ = false;
};

// Removes leftovers of interrupted runs from the folder's top level; never fails.
void cleanupTempArtifacts(const std::string& folder, fs::FileSystem& fsys);

}  // namespace zv
