/*
 * Trims Unicode white space by decoding UTF-8 forward from the start and backward from the end.
 * Each side stops at the first character that is not white space or is not valid UTF-8.
 */
#include "recovery/unicode_text.h"

#include <cstdint>

#include "base/encoding.h"
#include "base/letter_case.h"

namespace zv::recovery {
namespace {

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

}  // namespace

std::string_view trimSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t len;
    const char32_t c = decodeUtf8(text, begin, len);
    if (c == kInvalidUtf8 || !isSpace(c)) break;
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
    const char32_t c = decodeUtf8(text, start, len);
    // A character is dropped only if it decodes to exactly the bytes up to end. For "a" followed
    // by U+3000 (61 E3 80 80), start steps back to 1 and len is 3; 1+3 equals end 4, so end
    // becomes 1.
    if (c == kInvalidUtf8 || start + len != end || !isSpace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string toUpper(std::string_view text) { return upperCase(text); }

}  // namespace zv::recovery
