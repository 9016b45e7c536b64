// The few Unicode rules that the recovery texts need: white space at the ends of an
// email, a code or a hardware serial, and upper case for serial numbers.
#pragma once

#include <string>
#include <string_view>

namespace zv::recovery {

// Unicode white space (tab, line feed, vertical tab, form feed, carriage return, space,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000)
// removed from both ends.
std::string_view trimSpace(std::string_view text);

// Upper case as the platform maps each character (base/letter_case.h); bytes that are not
// UTF-8 stay as they are.
std::string toUpper(std::string_view text);

}  // namespace zv::recovery
