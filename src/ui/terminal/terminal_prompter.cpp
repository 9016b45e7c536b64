// The Linux program's prompts, on the terminal: the same headings, status and warnings as
// the dialogs, a choice line in place of their extra buttons (sign in or out before a lock,
// recovery by a mailed code before an unlock), and passwords read without echo. The end of
// input cancels.
#include "base/bytes.h"
#include "folder/program_paths.h"
#include "platform/console.h"
#include "recovery/account.h"
#include "recovery/unicode_text.h"
#include "ui/account_sign_in.h"
#include "ui/dialog_texts.h"
#include "ui/email_check.h"
#include "ui/password_recovery.h"
#include "ui/recovery_vault.h"
#include "ui/password_rules.h"
#include "ui/prompter.h"
#include "ui/terminal_text.h"

namespace zv {
namespace {

void say(const std::string& line) { console::writeTerminal(line + "\n"); }

// Texts from the recovery service, and a folder's name, go through terminalSafe before they
// are printed: neither may drive the terminal.
using ui::terminalSafe;

// What the user typed on a choice line, without surrounding white space.
std::string choiceOf(const std::string& typed) { return std::string(recovery::trimSpace(typed)); }

class TerminalInteraction final : public ui::Interaction {
 public:
  explicit TerminalInteraction(std::string* account = nullptr) : account_(account) {}

  void showMessage(const std::string& title, const std::string& text, ui::MessageKind) override {
    say(title + "：" + terminalSafe(text));
  }

  Result<std::optional<std::string>> promptText(const std::string&, const std::string& message,
                                                const std::string& cue, ui::TextKind kind) override {
    say(message);
    for (;;) {
      std::optional<std::string> line = console::readLine(cue + "：");
      if (!line) return std::optional<std::string>();
      // An email is checked as the dialog checks it; an empty line gives up.
      if (kind == ui::TextKind::Email && !recovery::trimSpace(*line).empty()) {
        const ui::EmailCheck check = ui::checkEmailInput(*line);
        if (!check.valid) {
          say(check.text);
          continue;
        }
      }
      return line;
    }
  }

  void accountChanged(const std::string& email) override {
    if (account_) *account_ = email;
  }

 private:
  std::string* account_;
};

class TerminalPrompter final : public Prompter {
 public:
  Result<PromptAnswer> promptEncryptPassword() override {
    PromptAnswer answer;
    recovery::AccountFile account(fs::realFileSystem());
    answer.accountEmail = account.load();
    TerminalInteraction ui(&answer.accountEmail);
    sayHeading(ui::kLockHeading);
    for (;;) {
      say(ui::accountStatusLine(answer.accountEmail));
      say(ui::kLockWarning);
      const auto choice =
          console::readLine(std::string("按回车输入密码，输入 v ") + ui::accountButtonCaption(answer.accountEmail) + "：");
      if (!choice) return cancelled(std::move(answer));
      const std::string picked = choiceOf(*choice);
      if (picked == "v" || picked == "V") {
        ui::signInOrOut(answer.accountEmail, ui, account, recovery::RecoveryClient());
        continue;
      }
      if (!picked.empty()) {
        say("请直接按回车，或输入 v。");
        continue;
      }
      if (!readNewPassword(answer)) return cancelled(std::move(answer));
      return answer;
    }
  }

  Result<PromptAnswer> promptPassword(const std::string& message) override {
    PromptAnswer answer;
    TerminalInteraction ui;
    sayHeading(ui::kUnlockHeading);
    say(message);
    for (;;) {
      const auto choice = console::readLine(std::string("按回车输入密码，输入 r ") + ui::kRecoverCaption + "：");
      if (!choice) return cancelled(std::move(answer));
      const std::string picked = choiceOf(*choice);
      if (picked == "r" || picked == "R") {
        auto secret = ui::recoverProgramVault(ui);
        if (!secret) {
          say(std::string(ui::kRecoveryTitle) + "：" + terminalSafe(secret.error().text()));
        } else if (*secret) {
          answer.recoverySecret = std::move(**secret);
          answer.useRecovery = true;
          return answer;
        }
        continue;
      }
      if (!picked.empty()) {
        say("请直接按回车，或输入 r。");
        continue;
      }
      for (;;) {
        auto password = console::readSecret("密码：");
        if (!password) return cancelled(std::move(answer));
        if (const char* warning = ui::passwordWarning(*password)) {
          say(warning);
          continue;
        }
        answer.password = std::move(*password);
        return answer;
      }
    }
  }

  void warnRecoveryNotRegistered(const Error& serviceError) override {
    say(std::string(ui::kRecoveryNotRegisteredTitle) + "：" + ui::recoveryNotRegisteredText(terminalSafe(serviceError.text())));
  }

 private:
  static void sayHeading(const char* heading) {
    say(heading);
    if (auto paths = programPaths()) say("文件夹：" + terminalSafe(paths->folder));
  }

  // The lock dialog's rules: an empty password or confirmation, or two different entries,
  // are refused with its warnings and asked again. False at the end of input.
  static bool readNewPassword(PromptAnswer& answer) {
    for (;;) {
      auto password = console::readSecret("输入密码：");
      if (!password) return false;
      if (const char* warning = ui::passwordWarning(*password)) {
        say(warning);
        continue;
      }
      auto confirm = console::readSecret("确认密码：");
      if (!confirm) return false;
      const char* warning = ui::confirmationWarning(*password, *confirm);
      wipe(*confirm);
      if (warning) {
        wipe(*password);
        say(warning);
        continue;
      }
      answer.password = std::move(*password);
      return true;
    }
  }

  static PromptAnswer cancelled(PromptAnswer answer) {
    answer.cancelled = true;
    return answer;
  }
};

}  // namespace

std::unique_ptr<Prompter> makePrompter() { return std::make_unique<TerminalPrompter>(); }

}  // namespace zv
