/*
 * Classifies the trimmed text in a fixed order: empty, valid, missing '@', then any other invalid
 * form as a generic format error.
 */
#include "ui/email_check.h"

#include "recovery/email.h"
#include "recovery/unicode_text.h"

namespace zv::ui {

EmailCheck checkEmailInput(std::string_view typed) {
  const std::string_view text = recovery::trimSpace(typed);
  if (text.empty()) return {"请输入邮箱地址", false};
  if (recovery::isValidEmail(text)) return {"邮箱格式正确", true};
  if (text.find('@') == std::string_view::npos) return {"邮箱地址需要包含 @", false};
  return {"邮箱格式不正确", false};
}

}  // namespace zv::ui
