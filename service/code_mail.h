// The two mails the service sends: a sign-in code and a recovery code. Everything in them
// but the address is the service's own text, except the folder name of a recovery mail,
// which the caller chose and which is shown only in a tamed form (folderLabel).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "service/mailer.h"

namespace zv::service {

Mail signInMail(const std::string& to, const std::string& code, int64_t lifetimeSeconds);
Mail recoveryMail(const std::string& to, std::string_view folderPath, const std::string& code,
                  int64_t lifetimeSeconds);

// The longest folder name a mail shows, in characters.
constexpr size_t kMaxFolderLabelChars = 64;

// What a recovery mail calls the folder: the last component of the path (after `\` or
// `/`), without control characters (C0, C1), invisible formatting characters (the
// bidirectional controls, zero-width characters, line and paragraph separators, tags),
// white space at either end and malformed UTF-8, cut to kMaxFolderLabelChars characters
// (then ending in "…"). A whole path would let anyone who knows a file identifier and an
// email write a paragraph of their own into a genuine mail from the service.
std::string folderLabel(std::string_view folderPath);

}  // namespace zv::service
