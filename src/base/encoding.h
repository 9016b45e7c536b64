// Hexadecimal and base64 text forms of byte strings, and single UTF-8 characters.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace zv {

// Lowercase hexadecimal, high half of each byte first.
std::string hexLower(ByteView b);

// Unpadded base64 (RFC 4648 section 4 and 5 alphabets, no '=').
std::string base64RawStd(ByteView b);
std::string base64RawURL(ByteView b);

// Strict decoding of unpadded standard base64: any '=' , line break or character outside
// the alphabet, or an impossible length (4k+1), is an error (kind Format).
Result<Bytes> decodeBase64RawStd(std::string_view text);

constexpr char32_t kInvalidUtf8 = 0xFFFFFFFF;
// The character at s[i] and in len the bytes it takes. A malformed sequence (overlong, a
// surrogate, beyond U+10FFFF, cut short) is kInvalidUtf8 with length 1, so that callers
// can pass its first byte through.
char32_t decodeUtf8(std::string_view s, size_t i, size_t& len);
void appendUtf8(char32_t c, std::string& out);
// Whether every character of s decodes (the same strict rules as decodeUtf8).
bool isValidUtf8(std::string_view s);

}  // namespace zv
