// The live check of an account email as it is typed: the line shown under the box, and
// whether the address may be submitted.
#pragma once

#include <string_view>

namespace zv::ui {

struct EmailCheck {
  const char* text;
  bool valid;
};

// Judges the text after trimming Unicode white space at both ends.
EmailCheck checkEmailInput(std::string_view typed);

}  // namespace zv::ui
