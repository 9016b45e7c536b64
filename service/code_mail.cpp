#include "service/code_mail.h"

#include "base/encoding.h"
#include "recovery/unicode_text.h"

namespace zv::service {
namespace {

// Shown where no character of the name is left to show.
constexpr const char* kUnnamed = "（名称无法显示）";

// Characters that are invisible or change how the text around them is shown: C0 and C1
// controls, DEL, and the Unicode format characters (general category Cf) together with the
// line and paragraph separators. The bidirectional overrides among them can make a name
// read backwards; the zero-width ones can hide text inside it.
bool isHidden(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case 0x00AD: case 0x061C: case 0x06DD: case 0x070F: case 0x08E2: case 0x180E: case 0xFEFF:
      return true;
    default:
      break;
  }
  return (c >= 0x0600 && c <= 0x0605) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0x13430 && c <= 0x1343F) ||
         (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE007F) ||
         c == 0x110BD || c == 0x110CD;
}

std::string minutesText(int64_t lifetimeSeconds) { return std::to_string(lifetimeSeconds / 60); }

}  // namespace

std::string folderLabel(std::string_view folderPath) {
  std::string_view path = folderPath;
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  const size_t separator = path.find_last_of("\\/");
  const std::string_view last = separator == std::string_view::npos ? path : path.substr(separator + 1);

  std::string visible;
  for (size_t i = 0; i < last.size();) {
    size_t len;
    const char32_t c = decodeUtf8(last, i, len);
    i += len;
    if (c != kInvalidUtf8 && !isHidden(c)) appendUtf8(c, visible);
  }
  const std::string_view trimmed = recovery::trimSpace(visible);

  std::string label;
  size_t chars = 0;
  for (size_t i = 0; i < trimmed.size(); ++chars) {
    size_t len;
    decodeUtf8(trimmed, i, len);
    if (chars == kMaxFolderLabelChars) {
      label = std::string(recovery::trimSpace(label)) + "…";
      break;
    }
    label.append(trimmed.substr(i, len));
    i += len;
  }
  return label.empty() ? kUnnamed : label;
}

Mail signInMail(const std::string& to, const std::string& code, int64_t lifetimeSeconds) {
  Mail mail;
  mail.to = to;
  mail.subject = "Zorvane VIP 登录验证码";
  mail.body = "您好！\n\n您正在登录 Zorvane VIP，登录验证码是：\n\n    " + code + "\n\n验证码 " +
              minutesText(lifetimeSeconds) + " 分钟内有效，只能使用一次。\n如果这不是您本人的操作，请忽略这封邮件。\n";
  return mail;
}

Mail recoveryMail(const std::string& to, std::string_view folderPath, const std::string& code,
                  int64_t lifetimeSeconds) {
  Mail mail;
  mail.to = to;
  mail.subject = "Zorvane 找回密码一次性密码";
  mail.body = "您好！\n\n有人正在找回下面这个加密文件夹的密码：\n\n    " + folderLabel(folderPath) +
              "\n\n一次性密码是：\n\n    " + code + "\n\n一次性密码 " + minutesText(lifetimeSeconds) +
              " 分钟内有效，只能使用一次。\n如果这不是您本人的操作，请忽略这封邮件，不要把一次性密码告诉任何人。\n";
  return mail;
}

}  // namespace zv::service
