// Password recovery by email: the service mails a one-time code to the signed-in account
// email; once the code is accepted it hands back the folder's recovery secret, which opens
// the vault's recovery wrap. The unlock dialog's recovery button and the Linux terminal both
// run this.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "recovery/account.h"
#include "recovery/service_client.h"
#include "ui/interaction.h"
#include "ui/recovery_vault.h"

namespace zv::ui {

inline constexpr const char* kRecoveryTitle = "找回密码";

// The recovery secret; nullopt when the user gave up (code prompt cancelled or left
// empty); an error for every failure, for the caller to show under kRecoveryTitle. The
// callers pass the vault beside the running executable (readRecoveryVault), the account
// file and the recovery service's client.
Result<std::optional<std::string>> recoverPasswordByEmail(const RecoveryVault& vault, Interaction& ui,
                                                          const recovery::AccountStore& account,
                                                          const recovery::CodeService& service);

}  // namespace zv::ui
