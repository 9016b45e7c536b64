/*
 * Drives signInOrOut with scripted prompt answers and fake account and service objects. Each test
 * compares the full ordered log of prompts, service calls, saves and messages with the expected
 * one, then checks the stored email. A non-empty signedIn account makes the button sign out; an
 * empty one runs the email-then-code sign-in. run also requires every scripted answer to be
 * consumed, so a flow that stops early fails.
 */
#include "ui/account_sign_in.h"

#include <gtest/gtest.h>

#include <functional>

#include "flow_fakes.h"

namespace zv::ui {
namespace {

using namespace testing;  // the stand-ins of flow_fakes.h

const std::string kEmailPrompt = "prompt [登录VIP] 请输入 VIP 邮箱地址 / 邮箱地址 (email)";
const std::string kCodePrompt = "prompt [登录VIP] 请输入邮箱收到的登录验证码 / 登录验证码";
const std::string kCodeSent = "info [登录VIP] 登录验证码已发送到 VIP 邮箱。";

// One scenario: arrange may set failures on the fakes before the flow starts, and accountAfter is
// the email the fake account must hold afterwards.
struct Case {
  const char* name;
  std::string signedIn;  // the account when the button is pressed
  std::deque<Answer> answers;
  std::function<void(FakeService&, FakeAccount&)> arrange;
  Log expected;
  std::string accountAfter;
};

void run(const Case& c) {
  SCOPED_TRACE(c.name);
  FlowRig rig(c.answers, c.signedIn);
  // arrange runs after the rig is built, because the fakes it changes belong to the rig.
  if (c.arrange) c.arrange(rig.service, rig.account);

  // The flow receives the current email itself and decides from it whether to sign in or out.
  signInOrOut(c.signedIn, rig.ui, rig.account, rig.service);

  EXPECT_EQ(rig.log, c.expected);
  EXPECT_EQ(rig.account.email(), c.accountAfter);
  EXPECT_EQ(rig.ui.unanswered(), 0u) << "the flow stopped before the scripted answers ran out";
}

TEST(AccountSignIn, SignOutClearsTheAccountWithoutAskingTheService) {
  run({"signed out",
       "reader@example.com",
       {},
       nullptr,
       {"clear", "account now ''", "info [退出登录] 已退出 VIP 登录。"},
       ""});
  // A failed clear keeps the email and logs no account change, only the error.
  run({"clearing failed: still signed in",
       "reader@example.com",
       {},
       [](FakeService&, FakeAccount& a) { a.clearFails = true; },
       {"clear", "error [退出登录] 退出登录失败：拒绝访问"},
       "reader@example.com"});
}

TEST(AccountSignIn, AcceptedCodeSavesTheTrimmedEmail) {
  run({"signed in",
       "",
       {Answer::typed(" reader@example.com\u3000"), Answer::typed("\t123456 ")},
       nullptr,
       {kEmailPrompt, "service request_login_otp reader@example.com", kCodeSent, kCodePrompt,
        "service verify_login_otp reader@example.com 123456", "save 'reader@example.com'",
        "account now 'reader@example.com'", "info [登录VIP] VIP 登录成功。"},
       "reader@example.com"});
}

TEST(AccountSignIn, EveryFailedOrAbandonedStepLeavesTheAccountAlone) {
  const Answer email = Answer::typed("reader@example.com");
  const std::string requested = "service request_login_otp reader@example.com";
  // Each log stops at the failing step. Cancelling or leaving an answer empty ends the flow
  // silently, while a prompt or service failure shows its error. The account stays empty in every
  // case, including a failed save.
  const Case cases[] = {
      {"email prompt cancelled", "", {Answer::cancel()}, nullptr, {kEmailPrompt}, ""},
      {"email left empty", "", {Answer::typed(" \u3000")}, nullptr, {kEmailPrompt}, ""},
      {"email prompt could not be shown",
       "",
       {Answer::broken("窗口创建失败")},
       nullptr,
       {kEmailPrompt, "error [登录VIP] 窗口创建失败"},
       ""},
      {"service refused to send a code",
       "",
       {email},
       [](FakeService& s, FakeAccount&) { s.requestLoginFails = "发送太频繁，请稍后再试。"; },
       {kEmailPrompt, requested, "error [登录VIP] 发送太频繁，请稍后再试。"},
       ""},
      {"code prompt cancelled", "", {email, Answer::cancel()}, nullptr, {kEmailPrompt, requested, kCodeSent, kCodePrompt}, ""},
      {"code left empty", "", {email, Answer::typed("  ")}, nullptr, {kEmailPrompt, requested, kCodeSent, kCodePrompt}, ""},
      {"code prompt could not be shown",
       "",
       {email, Answer::broken("窗口创建失败")},
       nullptr,
       {kEmailPrompt, requested, kCodeSent, kCodePrompt, "error [登录VIP] 窗口创建失败"},
       ""},
      {"code refused",
       "",
       {email, Answer::typed("000000")},
       [](FakeService& s, FakeAccount&) { s.verifyLoginFails = "验证码不正确或已经失效。"; },
       {kEmailPrompt, requested, kCodeSent, kCodePrompt, "service verify_login_otp reader@example.com 000000",
        "error [登录VIP] 验证码不正确或已经失效。"},
       ""},
      {"account file not written",
       "",
       {email, Answer::typed("123456")},
       [](FakeService&, FakeAccount& a) { a.saveFails = true; },
       {kEmailPrompt, requested, kCodeSent, kCodePrompt, "service verify_login_otp reader@example.com 123456",
        "save 'reader@example.com'", "error [登录VIP] 登录状态保存失败：磁盘已满"},
       ""},
  };
  for (const Case& c : cases) run(c);
}

}  // namespace
}  // namespace zv::ui
