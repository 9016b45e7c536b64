#include "ui/terminal_text.h"

#include "base/encoding.h"

namespace zv::ui {
namespace {

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kBel = 0x07;
constexpr char32_t kReplacement = 0xFFFD;

bool isControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

// Marks that reorder text on screen: LRM, RLM, ALM, the embeddings and overrides, the
// isolates.
bool isBidiControl(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Where the escape sequence that starts at s[i] (ESC, or a C1 introducer) ends.
size_t skipEscape(std::string_view s, size_t i, char32_t introducer) {
  size_t len = 1;
  decodeUtf8(s, i, len);
  size_t j = i + len;
  char32_t kind = introducer;
  if (introducer == kEsc) {
    if (j >= s.size()) return j;
    const unsigned char next = static_cast<unsigned char>(s[j]);
    ++j;
    // ESC followed by '[' is CSI, ']' OSC, 'P' DCS, 'X' SOS, '^' PM, '_' APC; any other
    // byte ends a two-character sequence.
    switch (next) {
      case '[': kind = 0x9B; break;
      case ']': kind = 0x9D; break;
      case 'P': kind = 0x90; break;
      case 'X': kind = 0x98; break;
      case '^': kind = 0x9E; break;
      case '_': kind = 0x9F; break;
      default: return j;
    }
  }
  if (kind == 0x9B) {
    // Parameters and intermediates up to the final byte (0x40..0x7E).
    while (j < s.size()) {
      const unsigned char b = static_cast<unsigned char>(s[j++]);
      if (b >= 0x40 && b <= 0x7E) break;
    }
    return j;
  }
  if (kind == 0x9D || kind == 0x90 || kind == 0x98 || kind == 0x9E || kind == 0x9F) {
    // A string up to BEL, ST (ESC \ or U+009C), or the end of the text.
    while (j < s.size()) {
      size_t n = 1;
      const char32_t c = decodeUtf8(s, j, n);
      if (c == kBel || c == 0x9C) return j + n;
      if (c == kEsc) return j + 1 < s.size() && s[j + 1] == '\\' ? j + 2 : j + 1;
      j += n;
    }
    return j;
  }
  return j;
}

}  // namespace

std::string terminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t len = 1;
    const char32_t c = decodeUtf8(text, i, len);
    if (c == kInvalidUtf8) {
      appendUtf8(kReplacement, out);
      i += 1;
      continue;
    }
    if (c == kEsc || c == 0x9B || c == 0x9D || c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F) {
      i = skipEscape(text, i, c);
      continue;
    }
    if (!isControl(c) && !isBidiControl(c)) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace zv::ui
