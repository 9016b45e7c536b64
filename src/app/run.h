// One run of the program: find the folder, clean up after interrupted runs, then lock or
// unlock as the command line or the prompt says.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "folder/lock.h"
#include "platform/fs.h"
#include "ui/prompter.h"

namespace zv {

// Whether metadata of the path can be read; any failure counts as absent.
bool fileExists(fs::FileSystem& fsys, const std::string& path);

// args excludes the program name. registrar serves locks with an account email.
Status run(const std::vector<std::string>& args, Prompter& prompter, RecoveryRegistrar* registrar);

}  // namespace zv
