// The Linux program's prompts: the terminal, without echo. The same rules as the lock
// dialog: an empty password or confirmation, or two different entries, are refused with
// the dialog's warnings and asked again; the end of input cancels.
#include "app/prompt.h"
#include "platform/console.h"

namespace zv {
namespace {

class TerminalPrompter final : public Prompter {
 public:
  Result<PromptAnswer> promptEncryptPassword() override {
    PromptAnswer answer;
    for (;;) {
      auto password = console::readSecret("输入密码：");
      if (!password) return cancelled();
      if (password->empty()) {
        console::writeTerminal("请输入密码。\n");
        continue;
      }
      auto confirm = console::readSecret("确认密码：");
      if (!confirm) return cancelled();
      if (confirm->empty()) {
        console::writeTerminal("请再次输入确认密码。\n");
        continue;
      }
      if (*confirm != *password) {
        console::writeTerminal("两次输入的密码不一致。\n");
        continue;
      }
      answer.password = std::move(*password);
      return answer;
    }
  }

  Result<PromptAnswer> promptPassword(const std::string& message) override {
    console::writeTerminal(message + "\n");
    for (;;) {
      auto password = console::readSecret("密码：");
      if (!password) return cancelled();
      if (password->empty()) {
        console::writeTerminal("请输入密码。\n");
        continue;
      }
      PromptAnswer answer;
      answer.password = std::move(*password);
      return answer;
    }
  }

 void warnRecoveryNotRegistered(const Error& serviceError) override {
    console::writeTerminal("文件夹已加密，但邮箱找回密码对它不可用：" + serviceError.text() + "\n");
  }

 private:
  static PromptAnswer cancelled() {
    PromptAnswer answer;
    answer.cancelled = true;
    return answer;
  }
};

}  // namespace

std::unique_ptr<Prompter> makePrompter() { return std::make_unique<TerminalPrompter>(); }

}  // namespace zv
