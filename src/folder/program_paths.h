// The folder the program works on is always the one that holds the running executable.
#pragma once

#include <string>

#include "base/result.h"

namespace zv {

struct ProgramPaths {
  std::string executable;  // absolute when it could be made so
  std::string folder;      // the executable's folder
  std::string vault;       // the vault file in that folder
};

// Only a failure to find the executable's path is an error.
Result<ProgramPaths> programPaths();

}  // namespace zv
