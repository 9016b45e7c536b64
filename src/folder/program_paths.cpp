/*
 * Finds the running executable, its folder and the vault file's path inside that folder.
 */
#include "folder/program_paths.h"

#include "base/paths.h"
#include "folder/temp_names.h"
#include "platform/fs.h"

namespace zv {

Result<ProgramPaths> programPaths() {
  ProgramPaths paths;
  ZV_ASSIGN_OR_RETURN(paths.executable, fs::executablePath());
  // If the path cannot be made absolute, it is kept as found rather than failing.
  if (auto absolute = fs::absolutePath(paths.executable)) paths.executable = *absolute;
  paths.folder = path::dirName(paths.executable);
  paths.vault = path::join(paths.folder, kVaultName);
  return paths;
}

}  // namespace zv
