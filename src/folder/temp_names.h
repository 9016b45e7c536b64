// Every name the folder operations create in the folder. They all begin with ".zorvane-",
// which the lock walk never collects and the start-up cleanup recognises.
#pragma once

#include <string>
#include <string_view>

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

// Removes leftovers of interrupted runs from the folder's top level; never fails.
void cleanupTempArtifacts(const std::string& folder);

}  // namespace zv
