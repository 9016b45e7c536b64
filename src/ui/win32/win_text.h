// A UTF-8 text as the NUL-terminated UTF-16 string a Win32 call takes. A text that holds a
// NUL character cannot be passed whole, so it is passed as no text at all (a null pointer)
// rather than cut short.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/text.h"

namespace zv::ui {

class WinText {
 public:
  explicit WinText(std::string_view utf8) {
    if (utf8.find('\0') == std::string_view::npos) wide_ = win::widen(utf8);
  }
  const wchar_t* get() const { return wide_ ? wide_->c_str() : nullptr; }

 private:
  std::optional<std::wstring> wide_;
};

}  // namespace zv::ui
