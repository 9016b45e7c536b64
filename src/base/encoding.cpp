#include "base/encoding.h"

#include <array>

namespace zv {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr uint8_t kInvalid = 0xFF;

// Reverse table of the standard alphabet: every byte outside it maps to kInvalid, so the
// decoder needs one lookup per character and no range checks.
constexpr std::array<uint8_t, 256> makeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(kStdAlphabet[i])] = i;
  return table;
}
constexpr std::array<uint8_t, 256> kStdDecode = makeDecodeTable();

std::string encodeRaw(ByteView b, const char* alphabet) {
  std::string out;
  out.reserve((b.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= b.size(); i += 3) {
    const uint32_t v = (uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8) | b[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const size_t rest = b.size() - i;
  if (rest == 1) {
    const uint32_t v = uint32_t{b[i]} << 16;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
  } else if (rest == 2) {
    const uint32_t v = (uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
  }
  return out;
}

Error illegalAt(size_t offset) {
  return Error::format("illegal base64 data at input byte " + std::to_string(offset));
}

}  // namespace

std::string hexLower(ByteView b) {
  std::string out;
  out.reserve(b.size() * 2);
  for (uint8_t v : b) {
    out.push_back(kHexDigits[v >> 4]);
    out.push_back(kHexDigits[v & 15]);
  }
  return out;
}

std::string base64RawStd(ByteView b) { return encodeRaw(b, kStdAlphabet); }
std::string base64RawURL(ByteView b) { return encodeRaw(b, kURLAlphabet); }

Result<Bytes> decodeBase64RawStd(std::string_view text) {
  // A bad character is reported before a bad length, at its own offset, so the text points
  // at the first byte that a reader of the input would have to look at.
  for (size_t i = 0; i < text.size(); ++i) {
    if (kStdDecode[static_cast<uint8_t>(text[i])] == kInvalid) return illegalAt(i);
  }
  // One character carries only six bits: never a whole byte, so no encoder writes 4k+1.
  if (text.size() % 4 == 1) return illegalAt(text.size() - 1);

  const auto sextet = [&](size_t k) { return uint32_t{kStdDecode[static_cast<uint8_t>(text[k])]}; };
  Bytes out;
  out.reserve(text.size() / 4 * 3 + 2);
  size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const uint32_t v =
        (sextet(i) << 18) | (sextet(i + 1) << 12) | (sextet(i + 2) << 6) | sextet(i + 3);
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  const size_t rest = text.size() - i;
  if (rest >= 2) {
    uint32_t v = (sextet(i) << 18) | (sextet(i + 1) << 12);
    if (rest == 3) v |= sextet(i + 2) << 6;
    // Bits below the last whole byte are dropped, not checked: every encoder writes them as
    // zero, and what they would change is never part of the decoded bytes.
    out.push_back(static_cast<uint8_t>(v >> 16));
    if (rest == 3) out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

char32_t decodeUtf8(std::string_view s, size_t i, size_t& len) {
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
    return kInvalidUtf8;
  }
  if (i + n > s.size()) return kInvalidUtf8;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) return kInvalidUtf8;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kInvalidUtf8;
  len = n;
  return c;
}

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0, len = 1; i < s.size(); i += len) {
    if (decodeUtf8(s, i, len) == kInvalidUtf8) return false;
  }
  return true;
}

void appendUtf8(char32_t c, std::string& out) {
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

}  // namespace zv
