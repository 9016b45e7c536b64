// The Windows program: a GUI-subsystem executable. In command-line mode a failure is one
// line on the standard-error handle it inherited; otherwise a message box.
#include <windows.h>

#include "app/cli.h"
#include "app/recovery_registrar.h"
#include "app/run.h"
#include "platform/console.h"
#include "ui/win32/message_box.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::vector<std::string> args = zv::console::arguments(0, nullptr);
  auto prompter = zv::makePrompter();
  auto registrar = zv::makeRecoveryRegistrar();
  zv::Status result = zv::run(args, *prompter, registrar.get());
  if (result) return 0;
  if (zv::isCliMode(args)) {
    zv::console::writeStderr(result.error().text() + "\n");
  } else {
    zv::ui::showMessage("操作失败", result.error().text(), "Error");
  }
  return 1;
}
