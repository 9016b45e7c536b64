#include "folder/unlock.h"

#include <algorithm>
#include <unordered_set>

#include "base/paths.h"
#include "folder/legacy_extract.h"
#include "folder/name_list.h"
#include "folder/temp_names.h"
#include "vault/vault_open.h"

namespace zv {
namespace {

constexpr std::string_view kWrongPassword =
    "原加密密码不正确。邮箱收到的一次性密码不能填在这里，请点击“找回密码”。";
constexpr std::string_view kWrongRecoverySecret = "邮箱恢复信息与当前加密文件不匹配，请重新点击找回密码。";
constexpr std::string_view kWrongLegacyPassword = "密码不正确，或加密数据已损坏。";

std::string targetPath(const std::string& root, const std::string& rel) {
  return path::join(root, path::fromSlash(rel));
}

// What a failure while the vault is restored into the staging directory is shown as. The
// file system's failures (a full disk, a denied access, a name that exists or cannot be
// made) say nothing about the credential and are shown as the system words them, so that the
// user frees space instead of doubting a right password. A credential that does not open the
// vault (WrongKey) is the wrong credential; so is everything else, a damaged or foreign file
// included: a version-2 vault checks its password only through its first chunk, and a
// damaged header cannot be told from a wrong key by the user either.
Error restoreError(Error e, std::string_view wrongCredential) {
  if (e.isFileSystem()) return e;
  return Error::refused(std::string(wrongCredential));
}

// Version 1: the whole vault decrypts into a temporary ZIP file beside the staging
// directory, whose entries are then extracted into it.
Result<std::vector<RestoreItem>> restoreLegacy(const std::string& folder, const std::string& vaultPath,
                                               const std::string& stagingDir, const std::string& password,
                                               fs::FileSystem& fsys) {
  ScopedTempPath zip(path::join(folder, tempZipName()), fsys);
  if (Status s = decryptFile(vaultPath, zip.path(), password, fsys); !s) {
    return restoreError(s.error(), kWrongLegacyPassword);
  }
  return extractZip(zip.path(), stagingDir, fsys);
}

Result<std::vector<RestoreItem>> restore(const std::string& folder, const std::string& vaultPath,
                                         const std::string& stagingDir, const std::string& credential,
                                         bool isRecovery, bool legacy, fs::FileSystem& fsys) {
  if (legacy) return restoreLegacy(folder, vaultPath, stagingDir, credential, fsys);
  auto restored = decryptArchiveToDir(vaultPath, stagingDir, credential, isRecovery, fsys);
  if (!restored) return restoreError(restored.error(), isRecovery ? kWrongRecoverySecret : kWrongPassword);
  return restored;
}

Result<bool> sameBytes(const std::string& a, const std::string& b, fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(const Bytes left, readWholeFile(fsys, a));
  ZV_ASSIGN_OR_RETURN(const Bytes right, readWholeFile(fsys, b));
  return left == right;
}

}  // namespace

Error buildRestoreConflictError(std::vector<std::string> names) {
  return Error::refused(listNames("恢复前检测到同名文件或文件夹：\n", std::move(names)) +
                        "\n\n请先重命名或移走这些新建内容，再运行本程序恢复。加密数据不会被删除。");
}

Status checkRestoreItemConflicts(const std::vector<RestoreItem>& items, const std::string& stagingDir,
                                 const std::string& folder, fs::FileSystem& fsys) {
  // The restored names, gathered only when the folder holds one of the directories.
  std::unordered_set<std::string_view> restored;

  // Below a directory the folder lacks nothing can exist: one lookup answers for a whole
  // restored tree.
  std::unordered_set<std::string> absent;
  std::vector<std::string> conflicts;
  for (const RestoreItem& item : items) {
    const size_t slash = item.rel.rfind('/');
    if (slash != std::string::npos && absent.count(item.rel.substr(0, slash))) {
      if (item.isDir) absent.insert(item.rel);
      continue;
    }
    const std::string target = targetPath(folder, item.rel);
    auto info = fsys.lstat(target);
    if (!info) {
      if (!info.error().is(ErrorKind::NotFound)) return info.error();
      if (item.isDir) absent.insert(item.rel);
      continue;
    }
    bool same = false;
    if (item.isDir && info->isDir) {
      if (restored.empty()) {
        for (const RestoreItem& each : items) restored.insert(each.rel);
      }
      ZV_ASSIGN_OR_RETURN(const std::vector<fs::DirEntry> entries, fsys.listDir(target));
      same = std::all_of(entries.begin(), entries.end(), [&](const fs::DirEntry& e) {
        return restored.count(item.rel + "/" + e.name) > 0;
      });
    } else if (!item.isDir && !info->isDir && !info->isLink && !info->isOther) {
      const std::string staged = targetPath(stagingDir, item.rel);
      ZV_ASSIGN_OR_RETURN(const fs::FileInfo stagedInfo, fsys.lstat(staged));
      if (stagedInfo.size == info->size) {
        ZV_ASSIGN_OR_RETURN(same, sameBytes(staged, target, fsys));
      }
    }
    if (!same) conflicts.push_back(item.rel);
  }
  if (!conflicts.empty()) return buildRestoreConflictError(std::move(conflicts));
  return ok();
}

Status moveRestoredItems(const std::string& stagingDir, const std::string& folder,
                         const std::vector<RestoreItem>& items, fs::FileSystem& fsys) {
  // Parents before their contents. Each item goes with the first of its path's elements
  // that the folder does not hold yet; usually that is the top-level name, and everything
  // below it moves with it. Names the folder holds already are the vault's own content
  // (the conflict check passed them).
  std::vector<std::string_view> rels;
  rels.reserve(items.size());
  for (const RestoreItem& item : items) rels.push_back(item.rel);
  std::sort(rels.begin(), rels.end());
  std::unordered_set<std::string> moved;
  std::unordered_set<std::string> present;
  for (std::string_view rel : rels) {
    for (size_t end = rel.find('/');; end = rel.find('/', end + 1)) {
      const std::string prefix(rel.substr(0, end));
      if (moved.count(prefix)) break;
      if (!present.count(prefix)) {
        auto info = fsys.lstat(targetPath(folder, prefix));
        if (!info) {
          if (!info.error().is(ErrorKind::NotFound)) return info.error();
          // A failed rename leaves the names moved so far in the folder; the vault is
          // untouched, and the next unlock finds them identical and goes on.
          ZV_TRY(fsys.rename(targetPath(stagingDir, prefix), targetPath(folder, prefix)));
          moved.insert(prefix);
          break;
        }
        present.insert(prefix);
      }
      if (end == std::string::npos) break;
    }
  }

  // Directories deepest first, so a directory's stored time is set after its contents
  // stopped changing it. A directory was created open enough to be filled; its stored
  // permission bits go on here, once nothing more is written into it. Files got their
  // times when they were written, and a move does not change them.
  std::vector<const RestoreItem*> dirs;
  for (const RestoreItem& item : items) {
    if (item.isDir) dirs.push_back(&item);
  }
  std::stable_sort(dirs.begin(), dirs.end(), [](const RestoreItem* a, const RestoreItem* b) {
    return a->rel.size() > b->rel.size();
  });
  for (const RestoreItem* dir : dirs) {
    const std::string target = targetPath(folder, dir->rel);
    (void)fsys.setPermissions(target, dir->mode & fs::kPermMask);
    (void)fsys.setTimes(target, timestampFromNanos(dir->modTime));
  }
  return ok();
}

Status unlockFolderWithCredential(const std::string& folder, const std::string& vaultPath,
                                  const std::string& credential, bool isRecovery, fs::FileSystem& fsys) {
  const bool legacy = isLegacyVault(vaultPath, fsys);
  if (legacy && isRecovery) return Error::refused("这个加密文件是旧版本格式，无法使用邮箱找回密码。");

  ScopedTempPath staging(path::join(folder, stagingDirName()), fsys);
  ZV_TRY(fsys.makeDirs(staging.path(), 0700));
  fsys.hideFile(staging.path());
  ZV_ASSIGN_OR_RETURN(const std::vector<RestoreItem> items,
                      restore(folder, vaultPath, staging.path(), credential, isRecovery, legacy, fsys));

  // Durable before visible: a failure here leaves the folder as it was and the vault in
  // place, and what reaches the folder later is already on disk.
  std::vector<std::string_view> staged;
  for (const RestoreItem& item : items) {
    if (!item.isDir) staged.push_back(item.rel);
  }
  ZV_TRY(fsys.syncFiles(staging.path(), staged));

  ZV_TRY(checkRestoreItemConflicts(items, staging.path(), folder, fsys));
  ZV_TRY(moveRestoredItems(staging.path(), folder, items, fsys));
  // The vault is the only other copy: the moved names must be on disk before it goes.
  ZV_TRY(fsys.syncDir(folder));
  ZV_TRY(fsys.removeFile(vaultPath));
  // Making the removal durable too only saves the next run some work: a vault that comes
  // back beside its restored entries is found identical to them and removed then.
  (void)fsys.syncDir(folder);
  return ok();
}

Status unlockFolder(const std::string& folder, const std::string& vaultPath, const std::string& password,
                    fs::FileSystem& fsys) {
  return unlockFolderWithCredential(folder, vaultPath, password, false, fsys);
}

Status unlockFolderWithRecovery(const std::string& folder, const std::string& vaultPath,
                                const std::string& recoverySecret, fs::FileSystem& fsys) {
  return unlockFolderWithCredential(folder, vaultPath, recoverySecret, true, fsys);
}

}  // namespace zv
