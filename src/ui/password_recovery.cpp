/*
 * Checks the vault and the signed-in email before any request, then requests a code, prompts for
 * it and exchanges it for the recovery secret. Refusals and service errors come back as errors; a
 * cancelled or empty code comes back as nullopt.
 */
#include "ui/password_recovery.h"

#include "base/scoped_wipe.h"
#include "recovery/unicode_text.h"

namespace zv::ui {

Result<std::optional<std::string>> recoverPasswordByEmail(const RecoveryVault& vault, Interaction& ui,
                                                          const recovery::AccountStore& account,
                                                          const recovery::CodeService& service) {
  if (vault.fileID.empty()) {
    return Error::refused("当前加密数据没有启用 VIP 邮箱找回密码。");
  }
  if (!vault.hasRecoveryWrap) {
    return Error::refused("这个文件夹加密时没有登录 VIP 邮箱，无法通过邮箱找回密码。");
  }
  // Recovery always goes to the email signed in now; the vault does not record one.
  const std::string email(recovery::trimSpace(account.load()));
  if (email.empty()) {
    return Error::refused("本机没有登录 VIP 邮箱，无法通过邮箱找回密码。");
  }

  ZV_TRY(service.requestRecoveryOTP(vault.fileID, email, vault.folder));
  ui.showMessage(kRecoveryTitle, "已发送一次性密码到注册邮箱，有效期 10 分钟。", MessageKind::Information);

  // The dialog is hidden only while the code prompt is open, and it is shown again before the
  // prompt's result is examined.
  ui.setDialogVisible(false);
  auto typed = ui.promptText("一次性密码", "请输入邮箱收到的一次性随机密码", "一次性密码", TextKind::Plain);
  ui.setDialogVisible(true);
  if (!typed) return typed.error();
  if (!*typed) return std::optional<std::string>();
  std::string code(recovery::trimSpace(**typed));
  const ScopedWipe wipeTyped(**typed);
  const ScopedWipe wipeCode(code);
  if (code.empty()) return std::optional<std::string>();

  ZV_ASSIGN_OR_RETURN(std::string secret, service.verifyRecoveryOTP(vault.fileID, email, code));
  // An empty secret is refused here, since the verify call passes on whatever the service sent.
  if (secret.empty()) return Error::refused("服务器没有返回有效的一次性恢复信息。");
  return std::optional<std::string>(std::move(secret));
}

}  // namespace zv::ui
