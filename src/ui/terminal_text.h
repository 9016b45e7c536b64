// Text that came from outside (the recovery service's words, a folder's name) printed on a
// terminal must not be able to drive it: no escape sequence may move the cursor, retitle
// the window, rewrite what was printed or fake a prompt.
#pragma once

#include <string>
#include <string_view>

namespace zv::ui {

// The text with every control character removed: C0 (line breaks and tabs included, so a
// line stays one line) and DEL, C1 (U+0080..U+009F), and the bidirectional formatting
// characters that reorder what is shown. An escape sequence goes whole (CSI up to its
// final byte, OSC/DCS/APC/PM/SOS strings up to their terminator), so nothing of it is left
// to read as text. A malformed UTF-8 byte becomes U+FFFD.
std::string terminalSafe(std::string_view text);

}  // namespace zv::ui
