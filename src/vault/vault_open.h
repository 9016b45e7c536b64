// Opening a vault of any version for restoring, and the legacy versions 1 and 2.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "vault/items.h"

namespace zv {

// True exactly for a version-1 vault (judged by its first five bytes); false when unreadable.
bool isLegacyVault(const std::string& vaultPath, fs::FileSystem& fsys);

// Decrypts a version-1 vault into the ZIP file at outPath (created or truncated, 0600,
// durable on disk when this returns without error).
Status decryptFile(const std::string& vaultPath, const std::string& outPath,
                   const std::string& password, fs::FileSystem& fsys);

// Restores a vault of version 3 or 2 into `dir` (absolute, existing).
Result<std::vector<RestoreItem>> decryptArchiveToDir(const std::string& vaultPath,
                                                     const std::string& dir,
                                                     const std::string& credential,
                                                     bool isRecovery, fs::FileSystem& fsys);

}  // namespace zv
