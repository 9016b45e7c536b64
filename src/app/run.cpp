#include "app/run.h"

#include "app/cli.h"
#include "folder/program_paths.h"
#include "folder/temp_names.h"
#include "folder/unlock.h"
#include "ui/dialog_texts.h"
#include "platform/fs.h"
#include "platform/run_lock.h"

namespace zv {
namespace {

constexpr const char* kFolderBusy = "另一个 Zorvane 正在处理这个文件夹，请等它完成后再试。";

}  // namespace

bool fileExists(fs::FileSystem& fsys, const std::string& path) { return fsys.lstat(path).has_value(); }

Status run(const std::vector<std::string>& args, Prompter& prompter, RecoveryRegistrar* registrar) {
  ZV_ASSIGN_OR_RETURN(const ProgramPaths paths, programPaths());
  const std::string& exe = paths.executable;
  const std::string& folder = paths.folder;
  const std::string& vaultPath = paths.vault;
  // The one place where the folder operations meet the real disk.
  fs::FileSystem& disk = fs::realFileSystem();

  // One run per folder, held until this run ends. A second run changes nothing, not even the
  // cleanup, which would otherwise remove the first run's temporary vault or staging
  // directory under it.
  auto runLock = fs::lockFolderForRun(folder);
  if (!runLock) {
    if (runLock.error().is(ErrorKind::Busy)) return Error::refused(kFolderBusy);
    return runLock.error();
  }

  // Cleanup and the vault test come first, so even a rejected command line leaves the
  // folder cleaned.
  cleanupTempArtifacts(folder, disk);
  const bool vaultPresent = fileExists(disk, vaultPath);

  const CliCommand cli = cliAction(args);
  if (!cli.action.empty()) {
    if (cli.password.empty()) return Error::refused("命令行模式需要提供密码。");
    if (cli.action == "--lock") {
      if (vaultPresent) return Error::refused("当前文件夹已经处于加密状态。");
      // No account email from the command line: never a recovery wrap.
      ZV_TRY(lockFolder(folder, exe, vaultPath, cli.password, "", nullptr, disk));
      return ok();
    }
    if (!vaultPresent) return Error::refused("当前文件夹没有可恢复的加密数据。");
    return unlockFolder(folder, vaultPath, cli.password, disk);
  }

  if (!vaultPresent) {
    ZV_ASSIGN_OR_RETURN(PromptAnswer answer, prompter.promptEncryptPassword());
    if (answer.cancelled || answer.password.empty()) return ok();
    ZV_ASSIGN_OR_RETURN(LockOutcome outcome, lockFolder(folder, exe, vaultPath, answer.password,
                                                        answer.accountEmail, registrar, disk));
    // Locked, but the signed-in user must not believe that recovery by email will work.
    if (outcome.recoveryNotRegistered) prompter.warnRecoveryNotRegistered(*outcome.recoveryNotRegistered);
    return ok();
  }

  ZV_ASSIGN_OR_RETURN(PromptAnswer answer, prompter.promptPassword(ui::kUnlockMessage));
  if (answer.cancelled) return ok();
  if (answer.password.empty() && answer.recoverySecret.empty()) return ok();
  if (answer.useRecovery) return unlockFolderWithRecovery(folder, vaultPath, answer.recoverySecret, disk);
  return unlockFolder(folder, vaultPath, answer.password, disk);
}

}  // namespace zv
