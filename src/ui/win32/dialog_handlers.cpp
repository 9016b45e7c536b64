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
// dialogs on this thread.
class DialogInteraction final : public Interaction {
 public:
  explicit DialogInteraction(promptState& state) : state_(state) {}

  void showMessage(const std::string& title, const std::string& text, MessageKind kind) override {
    // The dialog may have been closed while a nested prompt was open; a box then has no owner.
    showMessageOwned(IsWindow(state_.hwnd) ? state_.hwnd : nullptr, title, text, kindName(kind));
  }

  Result<std::optional<std::string>> promptText(const std::string& title, const std::string& message,
                                                const std::string& cue, TextKind kind) override {
    ZV_ASSIGN_OR_RETURN(TextInputAnswer answer, promptTextInput(title, message, cue, kind));
    if (answer.cancelled) return std::optional<std::string>();
    return std::optional<std::string>(std::move(answer.text));
  }

  void setDialogVisible(bool visible) override {
    if (visible) {
      ShowWindow(state_.hwnd, SW_SHOW);
      UpdateWindow(state_.hwnd);
    } else {
      ShowWindow(state_.hwnd, SW_HIDE);
    }
  }

  void accountChanged(const std::string& email) override {
    state_.recoveryEmail = email;
    setWindowText(state_.vipStatus, accountStatusLine(email));
    setWindowText(state_.loginButton, accountButtonCaption(email));
  }

 private:
  promptState& state_;
};

}  // namespace

void handleRecoverClick(HWND hwnd) {
  promptState* state = getPromptState(hwnd);
  if (!state || state->mode != promptModeUnlock) return;
  DialogInteraction ui(*state);
  auto secret = recoverProgramVault(ui);
  if (!secret) {
    // Without an owner: the unlock dialog stays usable for typing the password.
    showMessage(kRecoveryTitle, secret.error().text(), "Error");
    return;
  }
  if (!*secret) return;
  state->recoverySecret = std::move(**secret);
  state->useRecovery = true;
  state->cancelled = false;
  // Ends the dialog's loop; the entry point unlocks with the secret, whatever was typed.
  DestroyWindow(hwnd);
}

void handleVIPLogin(HWND hwnd) {
  promptState* state = getPromptState(hwnd);
  if (!state || state->mode != promptModeLock) return;
  DialogInteraction ui(*state);
  recovery::AccountFile account;
  signInOrOut(state->recoveryEmail, ui, account, recovery::RecoveryClient());
}

}  // namespace zv::ui
