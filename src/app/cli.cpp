/*
 * Finds the first --lock or --unlock and takes the argument after it as the password, and the
 * command's destructor wipes that password.
 */
#include "app/cli.h"

#include "base/bytes.h"

namespace zv {

CliCommand::~CliCommand() { wipe(password); }

CliCommand cliAction(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--lock" || args[i] == "--unlock") {
      return {args[i], i + 1 < args.size() ? args[i + 1] : std::string()};
    }
  }
  return {};
}

bool isCliMode(const std::vector<std::string>& args) { return !cliAction(args).action.empty(); }

}  // namespace zv
