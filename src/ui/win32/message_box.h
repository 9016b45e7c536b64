// The program's message boxes: one OK button, always in front, with the icon of the kind.
#pragma once

#include <windows.h>

#include <string>

namespace zv::ui {

// kind, compared without letter case: "error" gives the error icon, "warning" the warning
// icon, anything else the information icon. Returns when the user closes the box. An owner
// is disabled while the box is open; without one every window stays usable.
void showMessageOwned(HWND owner, const std::string& title, const std::string& text, const std::string& kind);
void showMessage(const std::string& title, const std::string& text, const std::string& kind);

}  // namespace zv::ui
