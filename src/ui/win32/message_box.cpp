/*
 * Shows the program's message boxes through MessageBoxW, with the UTF-8 title and text widened by
 * WinText and the kind string choosing the icon; showMessage is showMessageOwned with no owner.
 */
#include "ui/win32/message_box.h"

#include "base/letter_case.h"
#include "ui/win32/win_text.h"

namespace zv::ui {
namespace {

UINT iconOf(const std::string& kind) {
  // Compared in lower case, so "Error" and "ERROR" both give the error icon, and an empty or
  // unknown kind falls through to information.
  const std::string lower = asciiLower(kind);
  if (lower == "error") return MB_ICONERROR;
  if (lower == "warning") return MB_ICONWARNING;
  return MB_ICONINFORMATION;
}

}  // namespace

void showMessageOwned(HWND owner, const std::string& title, const std::string& text, const std::string& kind) {
  const WinText wideText(text);
  const WinText wideTitle(title);
  MessageBoxW(owner, wideText.get(), wideTitle.get(), MB_OK | iconOf(kind) | MB_SETFOREGROUND | MB_TOPMOST);
}

void showMessage(const std::string& title, const std::string& text, const std::string& kind) {
  showMessageOwned(nullptr, title, text, kind);
}

}  // namespace zv::ui
