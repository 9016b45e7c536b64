#include "recovery/email.h"

#include <gtest/gtest.h>

namespace zv::recovery {
namespace {

TEST(IsValidEmailTest, Table) {
  // 254 bytes in all: 64 + "@" + 185 + ".com".
  const std::string at254 = std::string(64, 'a') + "@" + std::string(185, 'b') + ".com";
  ASSERT_EQ(at254.size(), 254u);
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"user@example.com", true},
      {at254, true},
      {at254 + "m", false},                 // 255 bytes, matches the pattern otherwise
      {"  " + at254 + "\u3000", true},      // trimmed before counting
      {" user@example.com\n", true},
      {"us er@example.com", false},
      {"us\ter@example.com", false},
      {"user@exa\nmple.com", false},
      {"user@example.com\r.cn", false},
      {"user@exa\fmple.com", false},
      {"us\u3000er@example.com", true},     // an ideographic space inside is ordinary
      {"用户@例子.中国", true},
      {"user@examplecom", false},
      {"user@.examplecom", false},
      {"user@examplecom.", false},
      {"user@.com", false},
      {"user@a.", false},
      {"@example.com", false},
      {"user@", false},
      {"user@@example.com", false},
      {"user@exa@mple.com", false},
      {"user@a.b.c.", true},                // last char a dot, but one dot inside
      {"user@.a.b", true},
      {"user@..", false},
      {"user@...", true},
      {"a@b.c", true},
      {".user.@x.y", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidEmail(c.text), c.valid) << "[" << c.text << "]";
}

}  // namespace
}  // namespace zv::recovery
