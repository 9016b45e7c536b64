#include "folder/unlock.h"

#include <algorithm>
#include <set>

#include "base/paths.h"
#include "folder/legacy_extract.h"
#include "folder/name_list.h"
#include "folder/temp_names.h"
#include "platform/fs.h"
#include "vault/vault_open.h"

namespace zv {
namespace {

std::string targetPath(const std::string& folder, const std::string& rel) {
  return path::join(folder, path::fromSlash(rel));
}

Status unlockLegacy(const std::string& folder, const std::string& vaultPath,
                    const std::string& credential, bool isRecovery) {
  if (isRecovery) return Error::refused("这个加密文件是旧版本格式，无法使用邮箱找回密码。");
  ScopedTempPath zip(path::join(folder, tempZipName()));
  if (!decryptFile(vaultPath, zip.path(), credential)) {
    return Error::refused("密码不正确，或加密数据已损坏。");
  }
  ZV_TRY(extractZip(zip.path(), folder));
  return fs::removeFile(vaultPath);
}

}  // namespace

Error buildRestoreConflictError(std::vector<std::string> names) {
  return Error::refused(listNames("恢复前检测到同名文件或文件夹：\n", std::move(names)) +
                        "\n\n请先重命名或移走这些新建内容，再运行本程序恢复。加密数据不会被删除。");
}

Status checkRestoreItemConflicts(const std::vector<RestoreItem>& items, const std::string& folder) {
  std::vector<std::string> conflicts;
  for (const RestoreItem& item : items) {
    auto info = fs::lstat(targetPath(folder, item.rel));
    if (info) {
      conflicts.push_back(item.rel);
    } else if (!info.error().is(ErrorKind::NotFound)) {
      return info.error();
    }
  }
  if (!conflicts.empty()) return buildRestoreConflictError(std::move(conflicts));
  return ok();
}

Status moveRestoredItems(const std::string& stagingDir, const std::string& folder,
                         const std::vector<RestoreItem>& items) {
  std::set<std::string> topLevel;
  for (const RestoreItem& item : items) {
    std::string rel = item.rel;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    std::string first = rel.substr(0, rel.find('/'));
    if (!first.empty()) topLevel.insert(std::move(first));
  }
  // A failed rename leaves the names moved so far in the folder; the vault is untouched,
  // so nothing is lost and the next unlock lists them as conflicts.
  for (const std::string& name : topLevel) {
    ZV_TRY(fs::rename(path::join(stagingDir, name), path::join(folder, name)));
  }

  // Deepest first, so a directory's stored time is set after its contents stopped
  // changing it. A directory was created open enough to be filled; its stored permission
  // bits go on here, once nothing more is written into it.
  std::vector<const RestoreItem*> order;
  order.reserve(items.size());
  for (const RestoreItem& item : items) order.push_back(&item);
  std::stable_sort(order.begin(), order.end(), [](const RestoreItem* a, const RestoreItem* b) {
    return a->rel.size() > b->rel.size();
  });
  for (const RestoreItem* item : order) {
    const std::string target = targetPath(folder, item->rel);
    if (item->isDir) (void)fs::setPermissions(target, item->mode & fs::kPermMask);
    (void)fs::setTimes(target, timestampFromNanos(item->modTime));
  }
  return ok();
}

Status unlockFolderWithCredential(const std::string& folder, const std::string& vaultPath,
                                  const std::string& credential, bool isRecovery) {
  if (isLegacyVault(vaultPath)) return unlockLegacy(folder, vaultPath, credential, isRecovery);

  ScopedTempPath staging(path::join(folder, stagingDirName()));
  ZV_TRY(fs::makeDirs(staging.path(), 0700));
  fs::hideFile(staging.path());

  auto restored = decryptArchiveToDir(vaultPath, staging.path(), credential, isRecovery);
  if (!restored) {
    // A failure of the file system while restoring (a full disk, a denied access) says
    // nothing about the credential: it is shown as the system words it, so that the user
    // frees space instead of doubting a right password. The vault is untouched either way.
    if (restored.error().is(ErrorKind::System)) return restored.error();
    return Error::refused(isRecovery
                              ? "邮箱恢复信息与当前加密文件不匹配，请重新点击找回密码。"
                              : "原加密密码不正确。邮箱收到的一次性密码不能填在这里，请点击“找回密码”。");
  }
  const std::vector<RestoreItem>& items = *restored;
  ZV_TRY(checkRestoreItemConflicts(items, folder));
  ZV_TRY(moveRestoredItems(staging.path(), folder, items));

  // The vault is the only other copy: every restored byte and name must be on disk first.
  std::vector<std::string> files;
  for (const RestoreItem& item : items) {
    if (!item.isDir) files.push_back(targetPath(folder, item.rel));
  }
  ZV_TRY(fs::syncFiles(folder, files));
  return fs::removeFile(vaultPath);
}

Status unlockFolder(const std::string& folder, const std::string& vaultPath, const std::string& password) {
  return unlockFolderWithCredential(folder, vaultPath, password, false);
}

Status unlockFolderWithRecovery(const std::string& folder, const std::string& vaultPath,
                                const std::string& recoverySecret) {
  return unlockFolderWithCredential(folder, vaultPath, recoverySecret, true);
}

}  // namespace zv
