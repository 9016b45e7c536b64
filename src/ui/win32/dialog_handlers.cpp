#include "ui/win32/dialog_handlers.h"

#include "ui/account_sign_in.h"
#include "ui/dialog_texts.h"
#include "ui/password_recovery.h"
#include "ui/recovery_vault.h"
#include "ui/win32/message_box.h"
#include "ui/win32/prompt_dialogs.h"

namespace zv::ui {
namespace {

const char* kindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error: return "Error";
    case MessageKind::Warning: return "Warning";
    case MessageKind::Information: return "Information";
  }
  return "Information";
}

// The flows' messages as boxes owned by the dialog, their prompts as nested text-input
// dialogs on this thread. Once the dialog has been closed under the flow (see PromptFlow),
// nothing more is shown: every further prompt answers as if cancelled, so the flow stops.
// Between two questions the flow works, which for the service calls means blocking the window
// for up to 12 s: the wait cursor shows meanwhile.
class DialogInteraction final : public Interaction {
 public:
  DialogInteraction(promptState& state, const PromptFlow& flow) : state_(state), flow_(flow) {
    showWaitCursor(true);
  }
  DialogInteraction(const DialogInteraction&) = delete;
  DialogInteraction& operator=(const DialogInteraction&) = delete;
  ~DialogInteraction() override { showWaitCursor(false); }

  void showMessage(const std::string& title, const std::string& text, MessageKind kind) override {
    if (flow_.closed()) return;
    showWaitCursor(false);
    showMessageOwned(state_.hwnd, title, text, kindName(kind));
    showWaitCursor(true);
  }

  Result<std::optional<std::string>> promptText(const std::string& title, const std::string& message,
                                                const std::string& cue, TextKind kind) override {
    if (flow_.closed()) return std::optional<std::string>();
    showWaitCursor(false);
    // The prompt belongs to the dialog while the dialog is shown. The recovery hides it, and
    // then the prompt stands alone, with its own taskbar button.
    const HWND owner = IsWindowVisible(state_.hwnd) ? state_.hwnd : nullptr;
    auto answer = promptTextInput(title, message, cue, kind, owner);
    showWaitCursor(true);
    if (!answer) return answer.error();
    if (answer->cancelled || flow_.closed()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(answer->text));
  }

  void setDialogVisible(bool visible) override {
    if (flow_.closed()) return;
    if (visible) {
      ShowWindow(state_.hwnd, SW_SHOW);
      UpdateWindow(state_.hwnd);
    } else {
      ShowWindow(state_.hwnd, SW_HIDE);
    }
  }

  void accountChanged(const std::string& email) override {
    state_.lock.recoveryEmail = email;
    setWindowText(state_.lock.vipStatus, accountStatusLine(email));
    setWindowText(state_.lock.loginButton, accountButtonCaption(email));
  }

 private:
  // The class of the prompt window sets no cursor of its own, so the one set here stays until
  // another window sets one; the arrow is put back for every question.
  static void showWaitCursor(bool wait) { SetCursor(LoadCursorW(nullptr, wait ? IDC_WAIT : IDC_ARROW)); }

  promptState& state_;
  const PromptFlow& flow_;
};

}  // namespace

void handleRecoverClick(HWND hwnd) {
  promptState* state = getPromptState(hwnd);
  // A second press while the recovery runs starts nothing.
  if (!state || state->mode != promptModeUnlock || state->flowRunning) return;
  Result<std::optional<std::string>> secret = std::optional<std::string>();
  {
    const PromptFlow flow(*state);
    DialogInteraction ui(*state, flow);
    secret = recoverProgramVault(ui);
    // Closed under the flow: the dialog ends cancelled, whatever the flow brought back.
    if (flow.closed()) return;
  }
  if (!secret) {
    // Without an owner: the unlock dialog stays usable for typing the password.
    showMessage(kRecoveryTitle, secret.error().text(), "Error");
    return;
  }
  if (!*secret) return;
  state->unlock.recoverySecret = std::move(**secret);
  state->unlock.useRecovery = true;
  state->cancelled = false;
  // Ends the dialog's loop; the entry point unlocks with the secret, whatever was typed.
  DestroyWindow(hwnd);
}

void handleVIPLogin(HWND hwnd) {
  promptState* state = getPromptState(hwnd);
  // A second press while the sign-in or sign-out runs starts nothing.
  if (!state || state->mode != promptModeLock || state->flowRunning) return;
  const PromptFlow flow(*state);
  DialogInteraction ui(*state, flow);
  recovery::AccountFile account(fs::realFileSystem());
  signInOrOut(state->lock.recoveryEmail, ui, account, recovery::RecoveryClient());
}

}  // namespace zv::ui
