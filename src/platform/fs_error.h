// How both file-system implementations word their errors: the operation, the path and the
// system's own text ("open C:\x\a.txt: Access is denied."), with the kind callers branch on.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zv::fs {

inline Error fileSystemError(ErrorKind kind, std::string_view op, std::string_view path,
                             std::string_view systemText) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += systemText;
  return Error(kind, std::move(text));
}

}  // namespace zv::fs
