// The three dialogs, all shown in the prompt window: unlock (folder password, or recovery by
// email), lock (new password twice, the signed-in account) and text input (one line).
#pragma once

#include <windows.h>

#include <string>

#include "base/result.h"
#include "ui/interaction.h"
#include "ui/prompter.h"
#include "ui/win32/prompt_window.h"

namespace zv::ui {

struct TextInputAnswer {
  std::string text;  // as typed, not trimmed
  bool cancelled = false;
};

// The unlock dialog with its message line: password, or the recovery secret with useRecovery.
Result<PromptAnswer> promptPassword(const std::string& message);
// The lock dialog: password and the account email signed in when it closed (also when it
// was cancelled, since a sign-in or sign-out in it has already changed the account file).
Result<PromptAnswer> promptEncryptPassword();
// The text-input dialog; TextKind::Email turns on the live email check. With an owner (the
// dialog a prompt is nested in) it stays above that dialog, which is disabled until the
// prompt ends; without one it is a window of its own.
Result<TextInputAnswer> promptTextInputDefault(const std::string& title, const std::string& message,
                                               const std::string& cue, TextKind kind, const std::string& initialText,
                                               bool maskInput, HWND owner = nullptr);
Result<TextInputAnswer> promptTextInput(const std::string& title, const std::string& message,
                                        const std::string& cue, TextKind kind, HWND owner = nullptr);

// Builds the controls of state.mode in the window, before it is shown.
void createPromptControls(HWND hwnd, HINSTANCE instance, const std::string& message, promptState& state);
// Refreshes the validation line and the OK button of an email input.
void updateEmailValidation(promptState* state);

}  // namespace zv::ui
