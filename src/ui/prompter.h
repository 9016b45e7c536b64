// The interactive half of a run: asking for a new password before a lock, or for the
// password (or, after recovery by email, the recovery secret) before an unlock. The Windows
// program shows dialogs (win32/); the Linux program asks on the terminal (terminal/).
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace zv {

struct PromptAnswer {
  std::string password;
  std::string accountEmail;    // lock: the account email signed in when the prompt closed
  std::string recoverySecret;  // unlock: set by a completed recovery by email
  bool useRecovery = false;
  bool cancelled = false;

  PromptAnswer() = default;
  PromptAnswer(PromptAnswer&&) = default;
  PromptAnswer& operator=(PromptAnswer&&) = default;
  // The password and the secret are wiped when the answer dies.
  ~PromptAnswer();
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual Result<PromptAnswer> promptEncryptPassword() = 0;
  virtual Result<PromptAnswer> promptPassword(const std::string& message) = 0;
  // After a lock whose recovery secret the service did not register; serviceError says why.
  virtual void warnRecoveryNotRegistered(const Error& serviceError) = 0;
};

// The platform's prompter.
std::unique_ptr<Prompter> makePrompter();

}  // namespace zv
