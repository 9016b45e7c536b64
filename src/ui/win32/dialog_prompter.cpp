// The Windows program asks through its dialogs.
#include "ui/dialog_texts.h"
#include "ui/prompter.h"
#include "ui/win32/message_box.h"
#include "ui/win32/prompt_dialogs.h"

namespace zv {
namespace {

// Hands each request to the matching dialog in prompt_dialogs, so callers of Prompter get the same
// PromptAnswer fields as from the terminal prompts.
class DialogPrompter final : public Prompter {
 public:
  Result<PromptAnswer> promptEncryptPassword() override { return ui::promptEncryptPassword(); }
  Result<PromptAnswer> promptPassword(const std::string& message) override { return ui::promptPassword(message); }
  void warnRecoveryNotRegistered(const Error& serviceError) override {
    // Passed with no owner, so every window stays usable while the box is open.
    ui::showMessage(ui::kRecoveryNotRegisteredTitle, ui::recoveryNotRegisteredText(serviceError.text()), "Warning");
  }
};

}  // namespace

std::unique_ptr<Prompter> makePrompter() { return std::make_unique<DialogPrompter>(); }

}  // namespace zv
