#include "recovery/unicode_text.h"

#include <cstdint>

namespace zv::recovery {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 character at s[i]; sets len to the bytes it takes. A malformed
// sequence decodes as kInvalid with length 1, so callers can pass its byte through.
char32_t decode(std::string_view s, size_t i, size_t& len) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  size_t n;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  if (i + n > s.size()) return kInvalid;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return kInvalid;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kInvalid;
  len = n;
  return c;
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// In these blocks upper and lower case alternate, upper case on the even (or odd) code.
bool pairedLower(char32_t c, char32_t first, char32_t last, bool upperEven) {
  return c >= first && c <= last && ((c % 2 == 1) == upperEven);
}

char32_t upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0x80) return c;
  if (c == 0xB5) return 0x39C;                                    // micro sign -> Greek Mu
  if (c == 0xFF) return 0x178;                                    // y with diaeresis
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;       // Latin-1 letters
  if (c == 0x131) return 'I';                                     // dotless i
  if (c == 0x17F) return 'S';                                     // long s
  if (pairedLower(c, 0x100, 0x12F, true) || pairedLower(c, 0x132, 0x137, true) ||
      pairedLower(c, 0x139, 0x148, false) || pairedLower(c, 0x14A, 0x177, true) ||
      pairedLower(c, 0x179, 0x17E, false)) {
    return c - 1;
  }
  if (c == 0x3C2) return 0x3A3;                                   // final sigma
  if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;                  // Greek
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;                  // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (pairedLower(c, 0x460, 0x481, true) || pairedLower(c, 0x48A, 0x4BF, true) ||
      pairedLower(c, 0x4D0, 0x52F, true)) {
    return c - 1;
  }
  if (c >= 0x561 && c <= 0x586) return c - 0x30;                  // Armenian
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;                // full-width Latin
  return c;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len;
    const char32_t c = decode(text, begin, len);
    if (c == kInvalid || !isSpace(c)) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80 && end - start < 4) {
      --start;
    }
    size_t len;
    const char32_t c = decode(text, start, len);
    if (c == kInvalid || start + len != end || !isSpace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string toUpper(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t len;
    const char32_t c = decode(text, i, len);
    if (c == kInvalid) {
      out += text[i];
    } else {
      encode(upper(c), out);
    }
    i += len;
  }
  return out;
}

}  // namespace zv::recovery
