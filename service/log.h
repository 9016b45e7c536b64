// One line per event on standard error (journald keeps it under systemd). Callers never
// pass secrets or codes.
#pragma once

#include <string>

namespace zv::service {

// Writes "<UTC time> <text>" as one line; control characters in text are escaped, so a
// client's input cannot forge lines.
void logLine(const std::string& text);

}  // namespace zv::service
