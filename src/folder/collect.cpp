#include "folder/collect.h"

#include <algorithm>
#include <map>

#include "base/paths.h"
#include "folder/name_list.h"
#include "folder/temp_names.h"
#include "platform/fs.h"

namespace zv {
namespace {

bool isReservedName(std::string_view name) {
  return name == kVaultName || name.substr(0, kTempPrefix.size()) == kTempPrefix;
}

// Windows compares names without letter case: two names that differ only in case could
// not both be restored there.
bool namesIgnoreCase() { return path::separator() == '\\'; }

class Walker {
 public:
  Walker(const std::string& folder, const std::string& executablePath, fs::FileSystem& fsys)
      : fsys_(fsys),
        folder_(folder),
        root_(std::make_shared<const std::string>(folder)),
        exeKey_(path::foldCase(path::clean(executablePath))),
        exeNameKey_(path::foldCase(path::baseName(path::clean(executablePath)))) {}

  // Depth first, each directory's entries in ascending name order, each directory
  // followed at once by its contents. The listing's metadata is the entry's own (links
  // are not followed), so no entry costs a second stat call.
  Status walk(const std::string& dirAbs, const std::string& dirRel) {
    ZV_ASSIGN_OR_RETURN(std::vector<fs::DirEntry> entries, fsys_.listDir(dirAbs));
    std::sort(entries.begin(), entries.end(),
              [](const fs::DirEntry& a, const fs::DirEntry& b) { return a.name < b.name; });
    const bool topLevel = dirRel.empty();
    // Names that collide without letter case (or that became equal in UTF-8, such as two
    // names with different unpaired surrogates) are refused at every level: one of them
    // would be lost when the vault is restored.
    if (namesIgnoreCase() || hasEqualNames(entries)) {
      std::vector<std::string> names;
      for (const fs::DirEntry& entry : entries) names.push_back(entry.name);
      for (std::string& name : caseCollisions(names)) {
        scan_.unstored.push_back(topLevel ? std::move(name) : dirRel + "/" + name);
      }
    }
    for (fs::DirEntry& entry : entries) {
      std::string rel = topLevel ? entry.name : dirRel + "/" + entry.name;
      std::string abs = topLevel ? path::join(folder_, entry.name)
                                 : dirAbs + path::separator() + entry.name;
      // Reserved names, the executable, links and special files are never stored. At the
      // top level they simply stay where they are; inside a collected directory they
      // would go when that directory is removed, so they are reported instead.
      if (isReservedName(entry.name) || isExecutable(entry.name, abs) || entry.info.isLink ||
          entry.info.isOther) {
        if (!topLevel) scan_.unstored.push_back(std::move(rel));
        continue;
      }
      // The archive stores '/' separators and its readers take '\' as one too, so such a
      // name (possible on POSIX) would come back as a different path.
      if (entry.name.find('\\') != std::string::npos) {
        scan_.unstored.push_back(std::move(rel));
        continue;
      }
      const bool isDir = entry.info.isDir;
      scan_.items.push_back(Item{root_, rel, isDir, entry.info});
      if (isDir) ZV_TRY(walk(abs, rel));
    }
    return ok();
  }

  static bool hasEqualNames(const std::vector<fs::DirEntry>& sorted) {
    for (size_t i = 1; i < sorted.size(); ++i) {
      if (sorted[i].name == sorted[i - 1].name) return true;
    }
    return false;
  }

  FolderScan take() {
    std::sort(scan_.items.begin(), scan_.items.end(),
              [](const Item& a, const Item& b) { return a.rel < b.rel; });
    return std::move(scan_);
  }

 private:
  bool isExecutable(const std::string& name, const std::string& abs) const {
    // Folding the name first keeps the whole-path fold off almost every entry.
    return path::foldCase(name) == exeNameKey_ && path::foldCase(abs) == exeKey_;
  }

  fs::FileSystem& fsys_;
  const std::string& folder_;
  std::shared_ptr<const std::string> root_;
  std::string exeKey_;
  std::string exeNameKey_;
  FolderScan scan_;
};

}  // namespace

std::vector<std::string> caseCollisions(const std::vector<std::string>& names) {
  std::map<std::string, std::vector<const std::string*>> byKey;
  for (const std::string& name : names) byKey[namesIgnoreCase() ? path::foldCase(name) : name].push_back(&name);
  std::vector<std::string> out;
  for (const auto& [key, group] : byKey) {
    if (group.size() < 2) continue;
    for (const std::string* name : group) out.push_back(*name);
  }
  return out;
}

Result<FolderScan> scanFolder(const std::string& folder, const std::string& executablePath,
                              fs::FileSystem& fsys) {
  Walker walker(folder, executablePath, fsys);
  ZV_TRY(walker.walk(folder, ""));
  return walker.take();
}

Error unstoredEntriesError(std::vector<std::string> paths) {
  return Error::refused(listNames("以下内容无法加密，请先移走后再试：\n", std::move(paths)));
}

Result<std::vector<Item>> collectItems(const std::string& folder, const std::string& executablePath,
                                       fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(FolderScan scan, scanFolder(folder, executablePath, fsys));
  // Refused before anything is written: removing the directories that hold these entries
  // would lose them.
  if (!scan.unstored.empty()) return unstoredEntriesError(std::move(scan.unstored));
  return std::move(scan.items);
}

}  // namespace zv
