// The syntax check of an account email.
#pragma once

#include <string_view>

namespace zv::recovery {

// After trimming Unicode white space: at most 254 bytes, and the whole text matches
// ^[^@\s]+@[^@\s]+\.[^@\s]+$ where \s is exactly tab, line feed, form feed, carriage
// return and space (every other character, other Unicode spaces included, is ordinary).
bool isValidEmail(std::string_view text);

}  // namespace zv::recovery
