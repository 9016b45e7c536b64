// What recovery by email needs to know of the vault beside the running executable: the file
// identifier the service knows the folder by, whether the vault can be opened with a recovery
// secret, and the folder's path (named in the mail); and recovery as both front ends start it.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "ui/interaction.h"

namespace zv::ui {

struct RecoveryVault {
  std::string folder;
  std::string fileID;  // empty: the vault is unreadable or older than version 3
  bool hasRecoveryWrap = false;
};

// Only failing to find the executable is an error; a missing or unreadable vault reads as
// one without a file identifier.
Result<RecoveryVault> readRecoveryVault();

// recoverPasswordByEmail for that vault, with this user's account file and the recovery
// service the program was built for.
Result<std::optional<std::string>> recoverProgramVault(Interaction& ui);

}  // namespace zv::ui
