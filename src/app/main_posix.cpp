// The Linux program: the command line in full, and terminal prompts without arguments.
#include "app/cli.h"
#include "app/recovery_registrar.h"
#include "app/run.h"
#include "base/bytes.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = zv::console::arguments(argc, argv);
  auto prompter = zv::makePrompter();
  auto registrar = zv::makeRecoveryRegistrar();
  zv::Status result = zv::run(args, *prompter, registrar.get());
  // A password given on the command line does not outlive the run.
  for (std::string& arg : args) zv::wipe(arg);
  if (result) return 0;
  // The interactive flow reports on the terminal's error stream as well.
  zv::console::writeStderr(result.error().text() + "\n");
  return 1;
}
