// Letter case as the platform maps it, character by character, never by a table of our own:
// on Windows the system's upper-case mapping (LCMapStringEx, invariant locale), which is
// what its case-insensitive ordinal comparison of names rests on; elsewhere the C library's
// wide-character mapping (towupper, towlower) in its UTF-8 locale. Text is UTF-8 in and out;
// bytes that are not UTF-8 pass through unchanged. One implementation per platform
// (letter_case_posix.cpp, letter_case_windows.cpp).
#pragma once

#include <string>
#include <string_view>

namespace zv {

std::string upperCase(std::string_view text);

// The form in which two names are equal exactly when the platform's comparison without
// letter case finds them equal: upper case on Windows (as CompareStringOrdinal compares),
// lower case elsewhere.
std::string caseFold(std::string_view text);

// A to Z lowered and every other byte kept: for keys and words of a protocol, where the
// platform's rules for other letters must not count.
inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace zv
