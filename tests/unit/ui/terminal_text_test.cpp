/*
 * Checks that terminalSafe removes escape sequences, C0 and C1 controls, line breaks, tabs, NUL
 * and bidirectional marks while keeping printable text, and that each malformed UTF-8 byte becomes
 * U+FFFD.
 */
#include "ui/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::ui {
namespace {

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

TEST(TerminalSafe, RemovesWhatCouldDriveTheTerminal) {
  // A sequence left unfinished at the end of the input is dropped through to the end rather than
  // printed, and C1 controls are recognised in their two-byte UTF-8 form.
  const Case cases[] = {
      {"plain Chinese stays", "验证码错误，请重试。", "验证码错误，请重试。"},
      {"colour (CSI SGR)", "\x1b[31m红色\x1b[0m", "红色"},
      {"cursor up and erase line", "ok\x1b[1A\x1b[2Kfake", "okfake"},
      {"private mode CSI", "a\x1b[?1049hb", "ab"},
      {"window title (OSC ... BEL)", "\x1b]0;pwned\x07text", "text"},
      {"hyperlink (OSC ... ST)", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"DCS string", "\x1bPq#0;2;0;0;0\x1b\\after", "after"},
      {"two-character escape", "\x1b" "cA", "A"},
      {"escape cut short at the end", "tail\x1b[12", "tail"},
      {"OSC never terminated", "x\x1b]2;title", "x"},
      {"C1 CSI introducer", "a\xc2\x9b" "31mb", "ab"},
      {"other C1 controls", "a\xc2\x85" "b\xc2\x80" "c", "abc"},
      {"line breaks and tabs", "line1\r\nline2\tx\b\x7f", "line1line2x"},
      {"NUL", std::string("a\0b", 3), "ab"},
      {"bidirectional overrides", "abc\xe2\x80\xae" "fdp.exe\xe2\x81\xa6" "x\xe2\x80\x8f", "abcfdp.exex"},
      {"malformed UTF-8", "a\xff" "b\xc3", "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalSafe(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace zv::ui
