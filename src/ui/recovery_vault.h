// What recovery by email needs to know of the vault beside the running executable: the file
// identifier the service knows the folder by, whether the vault can be opened with a recovery
// secret, and the folder's path (named in the mail). Both front ends read it this way before
// they start recovery.
#pragma once

#include <string>

#include "base/result.h"

namespace zv::ui {

struct RecoveryVault {
  std::string folder;
  std::string fileID;  // empty: the vault is unreadable or older than version 3
  bool hasRecoveryWrap = false;
};

// Only failing to find the executable is an error; a missing or unreadable vault reads as
// one without a file identifier.
Result<RecoveryVault> readRecoveryVault();

}  // namespace zv::ui
