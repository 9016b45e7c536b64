// Unlocking a folder: the vault, of whichever version, is restored into a hidden staging
// directory and made durable there, checked for conflicts with what now exists, moved into
// place, and only then deleted.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"
#include "vault/items.h"

namespace zv {

Status unlockFolderWithCredential(const std::string& folder, const std::string& vaultPath,
                                  const std::string& credential, bool isRecovery,
                                  fs::FileSystem& fsys);
Status unlockFolder(const std::string& folder, const std::string& vaultPath, const std::string& password,
                    fs::FileSystem& fsys);
Status unlockFolderWithRecovery(const std::string& folder, const std::string& vaultPath,
                                const std::string& recoverySecret, fs::FileSystem& fsys);

// The conflict check of the items staged in stagingDir: an item whose path exists in the
// folder is a conflict, unless it is what the vault would put there anyway. That is a file
// with the same bytes as the staged one, or a directory holding nothing but names the vault
// restores too: what an interrupted lock or unlock leaves behind, which the next unlock
// completes instead of refusing.
Status checkRestoreItemConflicts(const std::vector<RestoreItem>& items, const std::string& stagingDir,
                                 const std::string& folder, fs::FileSystem& fsys);
Error buildRestoreConflictError(std::vector<std::string> names);
// Moves each staged entry whose path is free in the folder (the top-level names, when the
// folder holds none of them), then sets every directory's stored time and permission bits.
// Files keep the times they were staged with.
Status moveRestoredItems(const std::string& stagingDir, const std::string& folder,
                         const std::vector<RestoreItem>& items, fs::FileSystem& fsys);

}  // namespace zv
