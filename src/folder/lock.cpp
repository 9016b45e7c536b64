#include "folder/lock.h"

#include <algorithm>

#include "base/task_queue.h"
#include "base/paths.h"
#include "folder/collect.h"
#include "folder/name_list.h"
#include "folder/temp_names.h"
#include "recovery/email.h"
#include "recovery/unicode_text.h"
#include "vault/archive_stream.h"
#include "vault/vault_v3.h"

namespace zv {

// Files first, then directories deepest first: every entry goes before the directory that
// holds it, so a directory is empty of collected entries when its turn comes. An entry
// created there after the walk makes that directory's removal fail, which stops the lock
// with the vault in place and that entry kept. Files are independent of each other and
// go a few at a time; a failure stops further removals.
Status removeCollectedItems(std::vector<Item> items, fs::FileSystem& fsys) {
  std::vector<const Item*> files;
  std::vector<const Item*> dirs;
  for (const Item& item : items) (item.isDir ? dirs : files).push_back(&item);
  ZV_TRY(forEachParallel(files.size(), fsys.parallelCalls(), [&](size_t i) -> Status {
    const Item& item = *files[i];
    // The vault holds the file as the walk saw it. Saved again since (another program
    // was still writing it), it would lose that newer content with its removal.
    const std::string abs = item.abs();
    ZV_ASSIGN_OR_RETURN(const fs::FileInfo now, fsys.lstat(abs));
    if (now.size != item.info.size || now.mtime != item.info.mtime) return fileChangedWhileLocking(item.rel);
    return fsys.removeFile(abs);
  }));
  std::stable_sort(dirs.begin(), dirs.end(),
                   [](const Item* a, const Item* b) { return a->rel.size() > b->rel.size(); });
  for (const Item* dir : dirs) ZV_TRY(fsys.removeDir(dir->abs()));
  return ok();
}

Status checkItemsDeletable(const std::vector<Item>& items, fs::FileSystem& fsys) {
  std::vector<std::string> held;
  for (const Item& item : items) {
    if (item.isDir) continue;
    Status s = fsys.checkDeletable(item.abs());
    // Other failures are left to the removal itself, which reports them in full.
    if (!s && s.error().is(ErrorKind::Busy)) held.push_back(item.rel);
  }
  if (held.empty()) return ok();
  return Error::refused(listNames("以下文件正被其他程序使用，请先关闭后再试：\n", std::move(held)));
}

Result<LockOutcome> lockFolder(const std::string& folder, const std::string& executablePath,
                               const std::string& vaultPath, const std::string& password,
                               const std::string& accountEmail, RecoveryRegistrar* registrar,
                               fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(std::vector<Item> items, collectItems(folder, executablePath, fsys));
  if (items.empty()) {
    return Error::refused("当前文件夹没有可加密的内容。请把本程序放到需要加密的文件夹内运行。");
  }
  ZV_TRY(checkItemsDeletable(items, fsys));

  ScopedTempPath temp(path::join(folder, tempVaultName()), fsys);
  const std::string email(recovery::trimSpace(accountEmail));
  if (!email.empty() && !recovery::isValidEmail(email)) return Error::refused("VIP 邮箱格式不正确。");

  // The writer returns only once the vault's bytes are flushed to disk.
  ZV_ASSIGN_OR_RETURN(std::optional<RecoveryRegistration> registration,
                      encryptArchiveStream(temp.path(), items, password, !email.empty(), fsys));

  LockOutcome outcome;
  if (!email.empty()) {
    if (!registration || registration->RecoverySecret.empty()) {
      return Error::refused("VIP 找回密码数据生成失败。");
    }
    // An unreachable or refusing service does not stop the lock: the vault keeps its
    // recovery wrap and the email is not remembered, and the caller learns why.
    Status registered = registrar ? registrar->registerRecovery(registration->FileID, email,
                                                                registration->RecoverySecret)
                                  : Status(Error::refused("找回密码服务不可用。"));
    if (registered) {
      (void)registrar->saveEmail(email);
    } else {
      outcome.recoveryNotRegistered = registered.error();
    }
    wipe(registration->RecoverySecret);
  }

  ZV_TRY(fsys.rename(temp.path(), vaultPath));
  temp.release();
  // The new name must be on disk before the first plain entry goes; otherwise a power cut
  // could leave neither the vault nor the entries.
  ZV_TRY(fsys.syncDir(folder));
  fsys.hideFile(vaultPath);

  ZV_TRY(removeCollectedItems(std::move(items), fsys));
  return outcome;
}

}  // namespace zv
