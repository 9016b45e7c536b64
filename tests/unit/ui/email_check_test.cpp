/*
 * Checks the status line and validity flag that checkEmailInput gives for typed text: empty, no @,
 * malformed, trimmed and non-ASCII addresses.
 */
#include "ui/email_check.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::ui {
namespace {

TEST(EmailCheck, LineAndValidityAsTyped) {
  struct Case {
    std::string typed;
    std::string line;
    bool valid;
  } cases[] = {
      {"", "请输入邮箱地址", false},
      {" \t\u3000", "请输入邮箱地址", false},  // only white space, ideographic space included
      {"user", "邮箱地址需要包含 @", false},
      {"user@", "邮箱格式不正确", false},
      {"user@example", "邮箱格式不正确", false},
      {"a@b@example.com", "邮箱格式不正确", false},
      {"user name@example.com", "邮箱格式不正确", false},
      {"user@example.com", "邮箱格式正确", true},
      {"  user@example.com\u3000", "邮箱格式正确", true},  // judged trimmed
      {"用户@例子.中国", "邮箱格式正确", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The text is judged after trimming, ideographic space included; a second @ or an inner space
    // fails, while non-ASCII names and domains pass.
    const EmailCheck check = checkEmailInput(c.typed);
    EXPECT_EQ(check.text, c.line);
    EXPECT_EQ(check.valid, c.valid);
  }
}

}  // namespace
}  // namespace zv::ui
