/*
 * Builds the controls for the prompt window's three modes and turns a finished window's
 * promptState into answers. Each public prompt fills a fresh promptState, calls
 * promptPasswordWindow (which calls createPromptControls before showing the window), and then
 * copies fields out. The typed text comes back in state.password in every mode, text input
 * included. ControlBuilder records each control with its font role, so fonts are set only once
 * every control exists. For an email input, updateEmailValidation keeps the validation line and
 * the OK button in step with the box, both at creation and on each EN_CHANGE from the window
 * procedure.
 */
#include "ui/win32/prompt_dialogs.h"

#include <vector>

#include "recovery/account.h"
#include "ui/dialog_texts.h"
#include "ui/email_check.h"

namespace zv::ui {
namespace {

// The kinds of control, with their window class and styles.
struct ControlKind {
  const char* className;
  DWORD style;
  DWORD exStyle;
};
// Labels carry no WS_TABSTOP, so Tab, which moves through GetNextDlgTabItem, passes only between
// boxes and buttons.
constexpr ControlKind kLabel = {"STATIC", WS_CHILD | WS_VISIBLE, 0};
constexpr ControlKind kEdit = {"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
constexpr ControlKind kPasswordEdit = {"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD,
                                       WS_EX_CLIENTEDGE};
// Tab order follows creation order. In the unlock dialog that runs box, OK, Cancel, then the
// recovery button, even though the recovery button sits leftmost at x 40.
constexpr ControlKind kDefaultButton = {"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0};
constexpr ControlKind kButton = {"BUTTON", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0};

enum class FontRole { Title, Normal, Small };

// Creates a dialog's controls in order; applyFonts gives them their fonts once all exist: the
// title font first, then the normal font, then the small one, each in creation order.
class ControlBuilder {
 public:
  // The state is held by reference, and its font handles are read only in applyFonts. It must
  // therefore outlive the builder and have its fonts set before applyFonts runs.
  ControlBuilder(HWND parent, HINSTANCE instance, const promptState& state)
      : parent_(parent), instance_(instance), state_(state) {}
  ControlBuilder(const ControlBuilder&) = delete;
  ControlBuilder& operator=(const ControlBuilder&) = delete;

  // Labels pass id 0 because nothing looks them up by id. A failed creation still gets recorded,
  // and setFont then skips the null handle.
  HWND add(const ControlKind& kind, const std::string& text, int x, int y, int w, int h, int id, FontRole font) {
    HWND control = createWindow(kind.exStyle, kind.className, text, kind.style, x, y, w, h, parent_, id, instance_);
    created_.push_back({control, font});
    return control;
  }

  // For a title label, a box and a small label created in that order, the title gets its font
  // first, then the box, then the small label.
  void applyFonts() const {
    for (FontRole role : {FontRole::Title, FontRole::Normal, FontRole::Small}) {
      for (const auto& [control, font] : created_) {
        if (font == role) setFont(control, fontOf(role));
      }
    }
  }

 private:
  HFONT fontOf(FontRole role) const {
    switch (role) {
      case FontRole::Title: return state_.titleFont;
      case FontRole::Normal: return state_.normalFont;
      case FontRole::Small: return state_.smallFont;
    }
    // Null for a role outside the switch; setFont ignores a null font.
    return nullptr;
  }

  struct Created {
    HWND control;
    FontRole font;
  };
  HWND parent_;
  HINSTANCE instance_;
  const promptState& state_;
  std::vector<Created> created_;
};

void createUnlockControls(ControlBuilder& b, const std::string& message, promptState& state) {
  b.add(kLabel, kUnlockHeading, 40, 30, 360, 34, 0, FontRole::Title);
  b.add(kLabel, message, 40, 76, 420, 24, 0, FontRole::Normal);
  // submitPrompt reads the password from state.edit, and restoreFocus falls back to it.
  state.edit = b.add(kPasswordEdit, "", 40, 112, 420, 34, kIdEdit, FontRole::Normal);
  setCueBanner(state.edit, "请输入恢复密码");
  b.add(kDefaultButton, "确定", 380, 174, 80, 34, kIdOK, FontRole::Normal);
  b.add(kButton, "取消", 292, 174, 80, 34, kIdCancel, FontRole::Normal);
  b.add(kButton, kRecoverCaption, 40, 174, 96, 34, kIdRecover, FontRole::Normal);
}

void createLockControls(ControlBuilder& b, promptState& state) {
  b.add(kLabel, kLockHeading, 40, 30, 360, 34, 0, FontRole::Title);
  // The status label and the account button are kept in state so accountChanged can rewrite them
  // after a sign-in or sign-out.
  state.lock.vipStatus = b.add(kLabel, accountStatusLine(state.lock.recoveryEmail), 40, 72, 420, 24, 0, FontRole::Normal);
  b.add(kLabel, kLockWarning, 40, 98, 420, 22, 0, FontRole::Small);
  b.add(kLabel, "输入密码", 40, 144, 220, 22, 0, FontRole::Small);
  b.add(kLabel, "确认密码", 40, 220, 220, 22, 0, FontRole::Small);
  state.edit = b.add(kPasswordEdit, "", 40, 168, 420, 34, kIdEdit, FontRole::Normal);
  // submitPrompt compares this box with state.edit through confirmationWarning.
  state.lock.confirm = b.add(kPasswordEdit, "", 40, 244, 420, 34, kIdConfirm, FontRole::Normal);
  setCueBanner(state.edit, "请输入加密密码");
  setCueBanner(state.lock.confirm, "请再次输入相同密码");
  b.add(kDefaultButton, "加密", 380, 314, 80, 34, kIdOK, FontRole::Normal);
  b.add(kButton, "取消", 292, 314, 80, 34, kIdCancel, FontRole::Normal);
  state.lock.loginButton =
      b.add(kButton, accountButtonCaption(state.lock.recoveryEmail), 144, 314, 96, 34, kIdAccount, FontRole::Normal);
}

// The heading and message come from state.input, not from the message argument.
void createTextInputControls(ControlBuilder& b, promptState& state) {
  b.add(kLabel, state.input.dialogTitle, 40, 30, 360, 34, 0, FontRole::Title);
  b.add(kLabel, state.input.dialogMessage, 40, 76, 420, 24, 0, FontRole::Normal);
  state.edit = b.add(state.input.maskInput ? kPasswordEdit : kEdit, state.input.initialText, 40, 112, 420, 34, kIdEdit,
                     FontRole::Normal);
  if (!state.input.dialogCue.empty()) setCueBanner(state.edit, state.input.dialogCue);
  // okButton must be stored before updateEmailValidation runs below, or that call could not
  // disable it.
  state.input.okButton = b.add(kDefaultButton, "确定", 380, 174, 80, 34, kIdOK, FontRole::Normal);
  if (state.input.isEmailInput) {
    // Sits at y 150, between the box (ending at 146) and the buttons (starting at 174).
    state.input.validationText = b.add(kLabel, "", 40, 150, 330, 20, 0, FontRole::Small);
    // OK starts disabled for the empty box, before the user can reach it.
    updateEmailValidation(&state);
  }
  // Created after OK and the validation label, so Tab runs box, OK, Cancel.
  b.add(kButton, "取消", 292, 174, 80, 34, kIdCancel, FontRole::Normal);
}

}  // namespace

void createPromptControls(HWND hwnd, HINSTANCE instance, const std::string& message, promptState& state) {
  ControlBuilder builder(hwnd, instance, state);
  switch (state.mode) {
    case promptModeUnlock: createUnlockControls(builder, message, state); break;
    case promptModeLock: createLockControls(builder, state); break;
    case promptModeTextInput: createTextInputControls(builder, state); break;
  }
  builder.applyFonts();
}

void updateEmailValidation(promptState* state) {
  // Returns quietly for a non-email mode, or while the box does not yet exist.
  if (!state || !state->input.isEmailInput || !state->edit) return;
  // An empty box gets the check's text and validity too, so OK starts disabled.
  const EmailCheck check = checkEmailInput(getWindowText(state->edit));
  setWindowText(state->input.validationText, check.text);
  if (state->input.okButton) EnableWindow(state->input.okButton, check.valid ? TRUE : FALSE);
}

Result<PromptAnswer> promptPassword(const std::string& message) {
  promptState state;
  ZV_TRY(promptPasswordWindow(state, message));
  PromptAnswer answer;
  answer.password = std::move(state.password);
  answer.recoverySecret = std::move(state.unlock.recoverySecret);
  answer.useRecovery = state.unlock.useRecovery;
  answer.cancelled = state.cancelled;
  return answer;
}

// The email is loaded before the window is built, so the status line and the button caption show
// it from the start.
Result<PromptAnswer> promptEncryptPassword() {
  promptState state;
  state.mode = promptModeLock;
  state.lock.recoveryEmail = recovery::loadVIPEmail(fs::realFileSystem());
  ZV_TRY(promptPasswordWindow(state, ""));
  PromptAnswer answer;
  answer.password = std::move(state.password);
  // This may differ from the email loaded above, since accountChanged rewrites recoveryEmail
  // during the dialog.
  answer.accountEmail = std::move(state.lock.recoveryEmail);
  answer.cancelled = state.cancelled;
  return answer;
}

Result<TextInputAnswer> promptTextInputDefault(const std::string& title, const std::string& message,
                                               const std::string& cue, TextKind kind, const std::string& initialText,
                                               bool maskInput, HWND owner) {
  promptState state;
  state.owner = owner;
  state.mode = promptModeTextInput;
  state.input.dialogTitle = title;
  state.input.dialogMessage = message;
  state.input.dialogCue = cue;
  state.input.maskInput = maskInput;
  state.input.initialText = initialText;
  state.input.isEmailInput = kind == TextKind::Email;
  // In text-input mode the empty message is unused, and the typed line comes back in
  // state.password.
  ZV_TRY(promptPasswordWindow(state, ""));
  return TextInputAnswer{std::move(state.password), state.cancelled};
}

Result<TextInputAnswer> promptTextInput(const std::string& title, const std::string& message,
                                        const std::string& cue, TextKind kind, HWND owner) {
  // Empty initial text, and the characters are shown, not masked.
  return promptTextInputDefault(title, message, cue, kind, "", false, owner);
}

}  // namespace zv::ui
