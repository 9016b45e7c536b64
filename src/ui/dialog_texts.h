// The texts that the dialogs and the terminal prompts share, so both say the same.
#pragma once

#include <string>
#include <string_view>

#include "base/version.h"

namespace zv::ui {

// Two spaces before the "v", none after it.
inline constexpr const char* kUnlockHeading = "恢复文件夹  v" ZV_VERSION_TEXT;
inline constexpr const char* kLockHeading = "安全加密  v" ZV_VERSION_TEXT;
inline constexpr const char* kUnlockMessage = "请输入密码以恢复文件夹内容";
inline constexpr const char* kLockWarning = "加密成功后原明文文件会被移除，请牢记密码。";

inline constexpr const char* kLoginCaption = "登录VIP";
inline constexpr const char* kLogoutCaption = "退出登录";
inline constexpr const char* kRecoverCaption = "找回密码";

// The lock dialog's status line for the signed-in email (empty: nobody).
inline std::string accountStatusLine(std::string_view email) {
  return email.empty() ? std::string("为当前文件夹设置一个访问密码。") : "已登录 VIP：" + std::string(email);
}
// The sign-in / sign-out button's caption.
inline const char* accountButtonCaption(std::string_view email) {
  return email.empty() ? kLoginCaption : kLogoutCaption;
}

// After a lock whose recovery secret the service did not register.
inline constexpr const char* kRecoveryNotRegisteredTitle = "加密完成";
inline std::string recoveryNotRegisteredText(std::string_view serviceError) {
  return "文件夹已加密，但邮箱找回密码对它不可用，请牢记密码。\n原因：" + std::string(serviceError);
}

}  // namespace zv::ui
