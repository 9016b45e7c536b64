// The Windows prompts are dialogs; until they exist a windowed run says so and changes
// nothing.
#include "app/prompt.h"

namespace zv {
namespace {

class PendingDialogs final : public Prompter {
 public:
  Result<PromptAnswer> promptEncryptPassword() override { return notYet(); }
  Result<PromptAnswer> promptPassword(const std::string&) override { return notYet(); }
  void warnRecoveryNotRegistered(const Error&) override {}

 private:
  static Error notYet() { return Error::refused("图形界面尚未完成，请使用命令行 --lock 或 --unlock。"); }
};

}  // namespace

std::unique_ptr<Prompter> makePrompter() { return std::make_unique<PendingDialogs>(); }

}  // namespace zv
