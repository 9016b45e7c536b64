// The command line: "--lock <password>" and "--unlock <password>".
#pragma once

#include <string>
#include <vector>

namespace zv {

struct CliCommand {
  std::string action;    // "--lock", "--unlock", or empty (windowed or interactive mode)
  std::string password;  // the argument after the flag; empty when there is none
  ~CliCommand();         // wipes the password
};

// The first argument that is exactly "--lock" or "--unlock" decides; the one after it is
// the password, whatever it looks like. args excludes the program name.
CliCommand cliAction(const std::vector<std::string>& args);
bool isCliMode(const std::vector<std::string>& args);

}  // namespace zv
