// The Linux program: the command line in full, and terminal prompts without arguments.
#include "app/cli.h"
#include "app/recovery_registrar.h"
#include "app/run.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = zv::console::arguments(argc, argv);
  auto prompter = zv::makePrompter();
  auto registrar = zv::makeRecoveryRegistrar();
  zv::Status result = zv::run(args, *prompter, registrar.get());
  if (result) return 0;
  // The interactive flow reports on the terminal's error stream as well.
  zv::console::writeStderr(result.error().text() + "\n");
  return 1;
}
