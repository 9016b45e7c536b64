// The Windows program: a GUI-subsystem executable. In command-line mode a failure is one
// line on the standard-error handle it inherited; otherwise a message box.
#include <windows.h>

#include "app/cli.h"
#include "app/recovery_registrar.h"
#include "app/run.h"
#include "base/bytes.h"
#include "platform/console.h"
#include "ui/win32/message_box.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::vector<std::string> args = zv::console::arguments(0, nullptr);
  const bool cliMode = zv::isCliMode(args);
  auto prompter = zv::makePrompter();
  auto registrar = zv::makeRecoveryRegistrar();
  zv::Status result = zv::run(args, *prompter, registrar.get());
  // A password given on the command line does not outlive the run.
  for (std::string& arg : args) zv::wipe(arg);
  if (result) return 0;
  if (cliMode) {
    zv::console::writeStderr(result.error().text() + "\n");
  } else {
    zv::ui::showMessage("操作失败", result.error().text(), "Error");
  }
  return 1;
}
