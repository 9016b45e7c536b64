// Unlocking a folder: the vault is restored into a hidden staging directory, checked for
// conflicts with what now exists, moved into place, and only then deleted.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "vault/items.h"

namespace zv {

Status unlockFolderWithCredential(const std::string& folder, const std::string& vaultPath,
                                  const std::string& credential, bool isRecovery);
Status unlockFolder(const std::string& folder, const std::string& vaultPath, const std::string& password);
Status unlockFolderWithRecovery(const std::string& folder, const std::string& vaultPath,
                                const std::string& recoverySecret);

Status checkRestoreItemConflicts(const std::vector<RestoreItem>& items, const std::string& folder);
Error buildRestoreConflictError(std::vector<std::string> names);
Status moveRestoredItems(const std::string& stagingDir, const std::string& folder,
                         const std::vector<RestoreItem>& items);

}  // namespace zv
