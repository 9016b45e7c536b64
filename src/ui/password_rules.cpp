/*
 * Refuses an empty password, and refuses a confirmation that is empty or differs from the password
 * by any byte.
 */
#include "ui/password_rules.h"

namespace zv::ui {

const char* passwordWarning(std::string_view password) { return password.empty() ? "请输入密码。" : nullptr; }

const char* confirmationWarning(std::string_view password, std::string_view confirmation) {
  if (confirmation.empty()) return "请再次输入确认密码。";
  if (confirmation != password) return "两次输入的密码不一致。";
  return nullptr;
}

}  // namespace zv::ui
