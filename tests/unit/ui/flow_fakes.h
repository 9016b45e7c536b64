// Stand-ins for what the sign-in and recovery flows are given: the person at the dialog or
// terminal (scripted answers), the account file and the recovery service. Each writes what
// the flow did to it into one shared log, in order, so a test reads the whole conversation.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "recovery/account.h"
#include "recovery/service_client.h"
#include "ui/interaction.h"

namespace zv::ui::testing {

using Log = std::vector<std::string>;

inline const char* kindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::Information: return "info";
    case MessageKind::Warning: return "warning";
    case MessageKind::Error: return "error";
  }
  return "?";
}

// What the user does at one text prompt.
struct Answer {
  Result<std::optional<std::string>> value;

  static Answer typed(std::string text) { return {std::optional<std::string>(std::move(text))}; }
  static Answer cancel() { return {std::optional<std::string>()}; }
  static Answer broken(std::string text) { return {Error::system(std::move(text))}; }
};

class FakeInteraction final : public Interaction {
 public:
  FakeInteraction(Log& log, std::deque<Answer> answers) : log_(log), answers_(std::move(answers)) {}

  void showMessage(const std::string& title, const std::string& text, MessageKind kind) override {
    log_.push_back(std::string(kindName(kind)) + " [" + title + "] " + text);
  }

  Result<std::optional<std::string>> promptText(const std::string& title, const std::string& message,
                                                const std::string& cue, TextKind kind) override {
    log_.push_back("prompt [" + title + "] " + message + " / " + cue + (kind == TextKind::Email ? " (email)" : ""));
    if (answers_.empty()) {
      ADD_FAILURE() << "the flow asked more than the test scripted";
      return std::optional<std::string>();
    }
    Answer next = std::move(answers_.front());
    answers_.pop_front();
    return std::move(next.value);
  }

  void setDialogVisible(bool visible) override { log_.push_back(visible ? "show dialog" : "hide dialog"); }
  void accountChanged(const std::string& email) override { log_.push_back("account now '" + email + "'"); }

  size_t unanswered() const { return answers_.size(); }

 private:
  Log& log_;
  std::deque<Answer> answers_;
};

class FakeAccount final : public recovery::AccountStore {
 public:
  FakeAccount(Log& log, std::string email = {}) : log_(log), email_(std::move(email)) {}

  std::string load() const override { return email_; }
  Status save(const std::string& email) override {
    log_.push_back("save '" + email + "'");
    if (saveFails) return Error::system("磁盘已满");
    email_ = email;
    return ok();
  }
  Status clear() override {
    log_.push_back("clear");
    if (clearFails) return Error::system("拒绝访问");
    email_.clear();
    return ok();
  }

  const std::string& email() const { return email_; }
  bool saveFails = false;
  bool clearFails = false;

 private:
  Log& log_;
  std::string email_;
};

// Every call succeeds unless its failure is set; the recovery secret is what verifyRecoveryOTP
// hands back.
class FakeService final : public recovery::CodeService {
 public:
  explicit FakeService(Log& log) : log_(log) {}

  Status requestVIPLoginOTP(const std::string& email) const override {
    return answer("request_login_otp " + email, requestLoginFails);
  }
  Status verifyVIPLoginOTP(const std::string& email, const std::string& otp) const override {
    return answer("verify_login_otp " + email + " " + otp, verifyLoginFails);
  }
  Status requestRecoveryOTP(const std::string& fileID, const std::string& email,
                            const std::string& folderPath) const override {
    return answer("request_otp " + fileID + " " + email + " " + folderPath, requestRecoveryFails);
  }
  Result<std::string> verifyRecoveryOTP(const std::string& fileID, const std::string& email,
                                        const std::string& otp) const override {
    ZV_TRY(answer("verify_otp " + fileID + " " + email + " " + otp, verifyRecoveryFails));
    return secret;
  }

  std::optional<std::string> requestLoginFails, verifyLoginFails, requestRecoveryFails, verifyRecoveryFails;
  std::string secret = "the-recovery-secret";

 private:
  Status answer(std::string call, const std::optional<std::string>& failure) const {
    log_.push_back("service " + call);
    if (failure) return Error{ErrorKind::Network, *failure};
    return ok();
  }

  Log& log_;
};

// One run of a flow: the log and the three stand-ins that write into it.
struct FlowRig {
  FlowRig(std::deque<Answer> answers, std::string signedIn)
      : ui(log, std::move(answers)), account(log, std::move(signedIn)), service(log) {}

  Log log;
  FakeInteraction ui;
  FakeAccount account;
  FakeService service;
};

}  // namespace zv::ui::testing
