/*
 * Drives recoverPasswordByEmail with a vault description, a signed-in email and scripted code
 * answers. Each test checks the returned outcome, the ordered log and that the stored account is
 * unchanged. Before contacting the service the flow checks the file id, the vault's flag and the
 * signed-in email; it then requests a code, reports that the code was sent, hides the dialog
 * around the code prompt, verifies the trimmed code and returns the service's secret. outcomeOf
 * reduces the three result shapes to one string for comparison.
 */
#include "ui/password_recovery.h"

#include <gtest/gtest.h>

#include <functional>

#include "flow_fakes.h"

namespace zv::ui {
namespace {

using namespace testing;  // the stand-ins of flow_fakes.h

const std::string kFileID = "0123456789abcdef0123456789abcdef";
const std::string kEmail = "reader@example.com";
const std::string kFolder = "/home/reader/Photos";
// The true flag is what allows email recovery; the case with false is refused as locked without an
// account.
const RecoveryVault kVault{kFolder, kFileID, true};

const std::string kRequested = "service request_otp " + kFileID + " " + kEmail + " " + kFolder;
const std::string kSent = "info [找回密码] 已发送一次性密码到注册邮箱，有效期 10 分钟。";
const std::string kCodePrompt = "prompt [一次性密码] 请输入邮箱收到的一次性随机密码 / 一次性密码";

struct Case {
  const char* name;
  RecoveryVault vault;
  std::string signedIn;
  std::deque<Answer> answers;
  std::function<void(FakeService&)> arrange;
  Log expected;
  std::string outcome;  // "secret: ...", "gave up" or "error: ..."
};

// An error, an empty optional (the user gave up), or the secret, in that order of checks.
std::string outcomeOf(const Result<std::optional<std::string>>& r) {
  if (!r) return "error: " + r.error().text();
  return *r ? "secret: " + **r : "gave up";
}

void run(const Case& c) {
  SCOPED_TRACE(c.name);
  FlowRig rig(c.answers, c.signedIn);
  if (c.arrange) c.arrange(rig.service);

  // The flow reads the signed-in email from the account object and may not change it; run checks
  // that afterwards.
  const auto result = recoverPasswordByEmail(c.vault, rig.ui, rig.account, rig.service);

  EXPECT_EQ(outcomeOf(result), c.outcome);
  EXPECT_EQ(rig.log, c.expected);
  EXPECT_EQ(rig.ui.unanswered(), 0u) << "the flow stopped before the scripted answers ran out";
  // Recovery never signs in or out.
  EXPECT_EQ(rig.account.email(), c.signedIn);
}

TEST(PasswordRecovery, AcceptedCodeReturnsTheServiceSecret) {
  run({"recovered",
       kVault,
       kEmail,
       {Answer::typed("  ab12cd \u3000")},
       nullptr,
       {kRequested, kSent, "hide dialog", kCodePrompt, "show dialog",
        "service verify_otp " + kFileID + " " + kEmail + " ab12cd"},
       "secret: the-recovery-secret"});
}

// The checks run in order: file id, then the flag, then the signed-in email, then the code
// request. Only the last case logs anything, and only the request itself.
TEST(PasswordRecovery, RefusedBeforeAnythingIsSentOrAsked) {
  const Case cases[] = {
      {"no file identifier (old or unreadable vault), whatever the wrap",
       {kFolder, "", true},
       kEmail,
       {},
       nullptr,
       {},
       "error: 当前加密数据没有启用 VIP 邮箱找回密码。"},
      {"locked without an account", {kFolder, kFileID, false}, kEmail, {}, nullptr, {},
       "error: 这个文件夹加密时没有登录 VIP 邮箱，无法通过邮箱找回密码。"},
      {"nobody signed in on this machine", kVault, "", {}, nullptr, {},
       "error: 本机没有登录 VIP 邮箱，无法通过邮箱找回密码。"},
      {"the service would not send a code",
       kVault,
       kEmail,
       {},
       [](FakeService& s) { s.requestRecoveryFails = "无法连接找回密码服务器：timeout"; },
       {kRequested},
       "error: 无法连接找回密码服务器：timeout"},
  };
  for (const Case& c : cases) run(c);
}

// After the code prompt has run, the dialog is shown again whatever happened. Cancelling or an
// empty code gives up without an error; an accepted code with an empty secret becomes an error.
TEST(PasswordRecovery, CodePromptOutcomesShowTheDialogAgain) {
  const std::string verified = "service verify_otp " + kFileID + " " + kEmail + " 999999";
  const Case cases[] = {
      {"code prompt cancelled", kVault, kEmail, {Answer::cancel()}, nullptr,
       {kRequested, kSent, "hide dialog", kCodePrompt, "show dialog"}, "gave up"},
      {"code left empty", kVault, kEmail, {Answer::typed(" \t")}, nullptr,
       {kRequested, kSent, "hide dialog", kCodePrompt, "show dialog"}, "gave up"},
      {"code prompt could not be shown", kVault, kEmail, {Answer::broken("窗口创建失败")}, nullptr,
       {kRequested, kSent, "hide dialog", kCodePrompt, "show dialog"}, "error: 窗口创建失败"},
      {"code refused",
       kVault,
       kEmail,
       {Answer::typed("999999")},
       [](FakeService& s) { s.verifyRecoveryFails = "验证码不正确或已经失效。"; },
       {kRequested, kSent, "hide dialog", kCodePrompt, "show dialog", verified},
       "error: 验证码不正确或已经失效。"},
      {"accepted but no secret in the reply",
       kVault,
       kEmail,
       {Answer::typed("999999")},
       [](FakeService& s) { s.secret.clear(); },
       {kRequested, kSent, "hide dialog", kCodePrompt, "show dialog", verified},
       "error: 服务器没有返回有效的一次性恢复信息。"},
  };
  for (const Case& c : cases) run(c);
}

}  // namespace
}  // namespace zv::ui
