/*
 * Checks cliAction and isCliMode against one table of argument lists. Each case gives the action
 * and password the parser should pick. CLI mode is expected exactly when an action was found.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

struct CliCase {
  std::vector<std::string> args;
  std::string action;
  std::string password;
};

// Example: in {"other", "--lock", "p w", "more"} the first element equal to a flag is "--lock".
// The element after it, "p w", is the password, and "more" is ignored.
TEST(CliAction, FirstExactFlagDecidesAndTakesTheNextArgument) {
  const CliCase cases[] = {
      {{}, "", ""},
      {{"--lock", "pw"}, "--lock", "pw"},
      {{"--unlock", "pw"}, "--unlock", "pw"},
      {{"--lock"}, "--lock", ""},                              // flag last: no password
      {{"--unlock", ""}, "--unlock", ""},                      // empty argument
      {{"--unlock", "x", "--lock", "y"}, "--unlock", "x"},     // the first flag wins
      {{"--lock", "--unlock"}, "--lock", "--unlock"},          // a flag as the password
      {{"--LOCK", "pw"}, "", ""},                              // case-sensitive
      {{"--lock=pw"}, "", ""},                                 // whole argument only
      {{"other", "--lock", "p w", "more"}, "--lock", "p w"},
      {{"口令", "--unlock", "密码"}, "--unlock", "密码"},
  };
  for (const CliCase& c : cases) {
    CliCommand got = cliAction(c.args);
    EXPECT_EQ(got.action, c.action) << ::testing::PrintToString(c.args);
    EXPECT_EQ(got.password, c.password) << ::testing::PrintToString(c.args);
    // An empty expected action means no flag matched, so isCliMode must be false then and true in
    // every other case.
    EXPECT_EQ(isCliMode(c.args), !c.action.empty()) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace zv
