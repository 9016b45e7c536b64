#include "folder/temp_names.h"

#include "base/paths.h"
#include "crypto/random.h"

namespace zv {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Byte for byte and case-sensitive: a name that differs in letter case is the user's.
bool isLeftover(std::string_view name) {
  if (startsWith(name, kRestorePrefix)) return true;
  return startsWith(name, kTempPrefix) &&
         (endsWith(name, ".zip") || endsWith(name, ".vault") || endsWith(name, ".plain"));
}

}  // namespace

std::string tempVaultName() { return std::string(kTempPrefix) + randomHex(8) + ".vault"; }
std::string stagingDirName() { return std::string(kRestorePrefix) + randomHex(8); }
std::string tempZipName() { return std::string(kTempPrefix) + randomHex(8) + ".zip"; }

ScopedTempPath::~ScopedTempPath() {
  if (!released_) (void)fsys_.removeTree(path_);
}

void cleanupTempArtifacts(const std::string& folder, fs::FileSystem& fsys) {
  auto entries = fsys.listDir(folder);
  if (!entries) return;
  for (const fs::DirEntry& entry : *entries) {
    if (!isLeftover(entry.name)) continue;
    // A failure leaves this entry for the next start; the others are still examined.
    (void)fsys.removeTree(path::join(folder, entry.name));
  }
}

}  // namespace zv
