// The rules of a password typed into a box, and of a new password typed twice before a
// lock, with the warnings that refuse them. The dialogs and the terminal both judge them
// here, so both refuse alike.
#pragma once

#include <string_view>

namespace zv::ui {

// The warning for the password box: nullptr when it may be used (anything but empty).
const char* passwordWarning(std::string_view password);

// The warning for the confirmation of a new password: nullptr when it repeats the
// password exactly. Checked once the password itself passed.
const char* confirmationWarning(std::string_view password, std::string_view confirmation);

}  // namespace zv::ui
