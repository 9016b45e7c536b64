// The console of the windowed Windows program: it opens none. Arguments come from the
// process's UTF-16 command line, and standard error is only the handle it inherited.
#include "platform/console.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/text.h"
#include "platform/windows/unique_handle.h"

namespace zv::console {

std::vector<std::string> arguments(int, char**) {
  // The narrow argv of a GUI program is in the ANSI code page; the wide command line is not.
  std::vector<std::string> args;
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  const win::UniqueLocalMemory owner(argv);
  if (argv == nullptr) return args;
  for (int i = 1; i < count; ++i) {
    args.push_back(win::narrow(argv[i]));
    // The arguments may hold a password; the system's copy is wiped before it is freed.
    SecureZeroMemory(argv[i], wcslen(argv[i]) * sizeof(wchar_t));
  }
  return args;
}

void writeStderr(std::string_view text) {
  // No AllocConsole/AttachConsole: a program started from Explorer must not flash a window.
  const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  const char* p = text.data();
  size_t n = text.size();
  while (n > 0) {
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(n > (1u << 30) ? (1u << 30) : n);
    if (!WriteFile(h, p, chunk, &put, nullptr) || put == 0) return;
    p += put;
    n -= put;
  }
}

// The Windows program asks through its dialogs, never on a terminal.
std::optional<std::string> readSecret(std::string_view) { return std::nullopt; }
std::optional<std::string> readLine(std::string_view) { return std::nullopt; }
void writeTerminal(std::string_view) {}

}  // namespace zv::console
