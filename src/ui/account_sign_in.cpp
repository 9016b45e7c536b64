/*
 * Runs either sign-out or the two-step sign-in through an Interaction. Sign-in asks for an email,
 * requests a code, asks for that code, verifies it and only then saves the email. Each failure is
 * shown and ends the flow at once, so accountChanged runs only after the store has really changed.
 */
#include "ui/account_sign_in.h"

#include "base/scoped_wipe.h"
#include "recovery/unicode_text.h"

namespace zv::ui {
namespace {

constexpr const char* kSignInTitle = "登录VIP";
constexpr const char* kSignOutTitle = "退出登录";

void signOut(Interaction& ui, recovery::AccountStore& account) {
  // If clearing fails, the account is reported unchanged and accountChanged is not called.
  if (Status cleared = account.clear(); !cleared) {
    ui.showMessage(kSignOutTitle, "退出登录失败：" + cleared.error().text(), MessageKind::Error);
    return;
  }
  ui.accountChanged("");
  ui.showMessage(kSignOutTitle, "已退出 VIP 登录。", MessageKind::Information);
}

// The trimmed text of a prompt; empty when it was cancelled or left empty, after showing
// the error of a prompt that could not be shown.
std::string askTrimmed(Interaction& ui, const std::string& message, const std::string& cue, TextKind kind) {
  auto typed = ui.promptText(kSignInTitle, message, cue, kind);
  if (!typed) {
    ui.showMessage(kSignInTitle, typed.error().text(), MessageKind::Error);
    return {};
  }
  // A cancelled prompt and an empty one both yield empty, which the callers treat as giving up
  // without a message.
  if (!*typed) return {};
  // The typed text is wiped after its trimmed copy is made, since it may hold a code.
  const ScopedWipe wipeTyped(**typed);
  return std::string(recovery::trimSpace(**typed));
}

void signIn(Interaction& ui, recovery::AccountStore& account, const recovery::CodeService& service) {
  const std::string email = askTrimmed(ui, "请输入 VIP 邮箱地址", "邮箱地址", TextKind::Email);
  if (email.empty()) return;
  if (Status sent = service.requestVIPLoginOTP(email); !sent) {
    ui.showMessage(kSignInTitle, sent.error().text(), MessageKind::Error);
    return;
  }
  ui.showMessage(kSignInTitle, "登录验证码已发送到 VIP 邮箱。", MessageKind::Information);

  std::string code = askTrimmed(ui, "请输入邮箱收到的登录验证码", "登录验证码", TextKind::Plain);
  const ScopedWipe wipeCode(code);
  if (code.empty()) return;
  if (Status verified = service.verifyVIPLoginOTP(email, code); !verified) {
    ui.showMessage(kSignInTitle, verified.error().text(), MessageKind::Error);
    return;
  }
  // The email is saved only after the service has accepted the code.
  if (Status saved = account.save(email); !saved) {
    ui.showMessage(kSignInTitle, "登录状态保存失败：" + saved.error().text(), MessageKind::Error);
    return;
  }
  ui.accountChanged(email);
  ui.showMessage(kSignInTitle, "VIP 登录成功。", MessageKind::Information);
}

}  // namespace

void signInOrOut(const std::string& currentEmail, Interaction& ui, recovery::AccountStore& account,
                 const recovery::CodeService& service) {
  if (!currentEmail.empty()) {
    signOut(ui, account);
  } else {
    signIn(ui, account, service);
  }
}

}  // namespace zv::ui
