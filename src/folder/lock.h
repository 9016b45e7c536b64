// Locking a folder: every entry beside the executable and below it goes into a new vault,
// which is durable and in place before the first plain entry is removed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/fs.h"
#include "vault/items.h"

namespace zv {

// What a lock with an account email needs from the recovery service and the account file.
class RecoveryRegistrar {
 public:
  virtual ~RecoveryRegistrar() = default;
  virtual Status registerRecovery(const std::string& fileID, const std::string& email,
                                  const std::string& recoverySecret) = 0;
  virtual Status saveEmail(const std::string& email) = 0;
};

// Removes the collected items deepest first (longest abs first). A file whose size or
// modification time is no longer what the walk saw was saved again after it was archived:
// it stops the removal with "文件在加密过程中被修改：<rel>" and stays. The first failure stops
// the removal and is returned; what is not removed yet stays.
Status removeCollectedItems(std::vector<Item> items, fs::FileSystem& fsys);

// Windows: the files that another program holds open without sharing deletion, whose
// removal would fail half way through a lock; refused before anything is written.
Status checkItemsDeletable(const std::vector<Item>& items, fs::FileSystem& fsys);

// What a successful lock has to tell its caller besides success.
struct LockOutcome {
  // The vault has a recovery wrap, but the service did not register its secret (this is
  // the service's or the connection's error): recovery by email cannot work for this
  // vault, and the user must be told so.
  std::optional<Error> recoveryNotRegistered;
};

// accountEmail may be empty (no recovery wrap). registrar is used only with an email; with
// an email and no registrar the registration counts as failed. A failed registration does
// not stop the lock: the folder is locked and the outcome carries the error.
Result<LockOutcome> lockFolder(const std::string& folder, const std::string& executablePath,
                               const std::string& vaultPath, const std::string& password,
                               const std::string& accountEmail, RecoveryRegistrar* registrar,
                               fs::FileSystem& fsys);

}  // namespace zv
