/*
 * Reads the program's paths and the vault's version-3 identity into a RecoveryVault. It then runs
 * recovery by email with the real account file and the built-in service.
 */
#include "ui/recovery_vault.h"

#include "folder/program_paths.h"
#include "platform/fs.h"
#include "recovery/account.h"
#include "recovery/service_client.h"
#include "ui/password_recovery.h"
#include "vault/vault_v3.h"

namespace zv::ui {

Result<RecoveryVault> readRecoveryVault() {
  ZV_ASSIGN_OR_RETURN(const ProgramPaths paths, programPaths());
  RecoveryVault vault;
  vault.folder = paths.folder;
  // Only a version-3 header names the folder to the service.
  if (auto identity = vaultFileID(paths.vault, fs::realFileSystem())) {
    vault.fileID = std::move(identity->fileID);
    vault.hasRecoveryWrap = identity->hasRecoveryWrap;
  }
  return vault;
}

Result<std::optional<std::string>> recoverProgramVault(Interaction& ui) {
  ZV_ASSIGN_OR_RETURN(const RecoveryVault vault, readRecoveryVault());
  return recoverPasswordByEmail(vault, ui, recovery::AccountFile(fs::realFileSystem()), recovery::RecoveryClient());
}

}  // namespace zv::ui
