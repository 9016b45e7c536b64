/*
 * Checks passwordWarning and confirmationWarning, which return warning text, or nullptr when the
 * input is accepted.
 */
#include "ui/password_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::ui {
namespace {

// Turns nullptr into a readable marker so that EXPECT_EQ can compare it with warning text.
std::string shown(const char* warning) { return warning ? warning : "(accepted)"; }

TEST(PasswordRules, PasswordBoxRefusesOnlyEmpty) {
  EXPECT_EQ(shown(passwordWarning("")), "请输入密码。");
  EXPECT_EQ(shown(passwordWarning(" ")), "(accepted)");  // white space is a password like any other
  EXPECT_EQ(shown(passwordWarning("密码")), "(accepted)");
}

// The comparison is exact and case-sensitive, with no trimming, and an empty confirmation gets its
// own warning before any comparison.
TEST(PasswordRules, ConfirmationMustRepeatThePasswordExactly) {
  struct Case {
    std::string password, confirmation, warning;
  } cases[] = {
      {"secret", "", "请再次输入确认密码。"},
      {"secret", "secreT", "两次输入的密码不一致。"},
      {"secret", "secret ", "两次输入的密码不一致。"},  // not trimmed
      {"secret", "secret", "(accepted)"},
      {"密码", "密码", "(accepted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password + " / " + c.confirmation);
    EXPECT_EQ(shown(confirmationWarning(c.password, c.confirmation)), c.warning);
  }
}

}  // namespace
}  // namespace zv::ui
