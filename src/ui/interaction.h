// What the sign-in and password-recovery flows need from whoever shows them: message boxes
// and nested text prompts in the Windows dialogs, lines on the terminal in the Linux program.
// The flows decide; an Interaction only shows and asks.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace zv::ui {

enum class MessageKind { Information, Warning, Error };

// What a text prompt asks for: an email is checked as it is typed (checkEmailInput) and
// cannot be submitted until it passes; any other text is taken as it is.
enum class TextKind { Plain, Email };

class Interaction {
 public:
  virtual ~Interaction() = default;

  virtual void showMessage(const std::string& title, const std::string& text, MessageKind kind) = 0;

  // One line of text (an email, a mailed code), shown as it is typed. nullopt when the user
  // cancelled; an error when the prompt could not be shown.
  virtual Result<std::optional<std::string>> promptText(const std::string& title, const std::string& message,
                                                        const std::string& cue, TextKind kind) = 0;

  // The unlock dialog is hidden while the code is typed and shown again afterwards.
  virtual void setDialogVisible(bool visible) {}

  // The signed-in account changed (empty: signed out); the lock dialog redraws its status.
  virtual void accountChanged(const std::string& email) {}
};

}  // namespace zv::ui
