#include <gtest/gtest.h>

#include "folder/legacy_extract.h"
#include "folder/lock.h"
#include "folder/unlock.h"
#include "folder_fixture.h"

namespace zv {
namespace {

using testing::onWindows;
using testing::TempFolder;

const std::string kConflictHead = "恢复前检测到同名文件或文件夹：\n";
const std::string kConflictTail = "\n\n请先重命名或移走这些新建内容，再运行本程序恢复。加密数据不会被删除。";

std::vector<std::string> numbered(int n) {
  std::vector<std::string> names;
  for (int i = n - 1; i >= 0; --i) names.push_back("n" + std::to_string(i));
  return names;
}

TEST(BuildRestoreConflictError, ListsSortedDistinctNamesAndTheTotal) {
  struct Case {
    std::vector<std::string> names;
    std::string listed;
  };
  const std::vector<Case> cases = {
      {numbered(10), "n0\nn1\nn2\nn3\nn4\nn5\nn6\nn7\n等 10 项"},
      {numbered(8), "n0\nn1\nn2\nn3\nn4\nn5\nn6\nn7"},
      // Nine reports of eight names: listed once, counted once, so no count line.
      {[] { auto v = numbered(8); v.push_back("n3"); return v; }(), "n0\nn1\nn2\nn3\nn4\nn5\nn6\nn7"},
      {{"b", "B", "a"}, "B\na\nb"},
  };
  for (const Case& c : cases) {
    Error e = buildRestoreConflictError(c.names);
    EXPECT_EQ(e.text(), kConflictHead + c.listed + kConflictTail);
  }
}

TEST(CheckRestoreItemConflicts, ListsOnlyTheExistingPathOfNestedItems) {
  TempFolder f;
  f.dir("docs");
  f.file("docs/b.txt");
  std::vector<RestoreItem> items = {{"docs", fs::kModeDir | 0755, 0, true},
                                    {"docs/a.txt", 0644, 0, false},
                                    {"free.txt", 0644, 0, false}};
  Status s = checkRestoreItemConflicts(items, f.path());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), kConflictHead + "docs" + kConflictTail);

  ASSERT_TRUE(fs::removeTree(f.at("docs")));
  EXPECT_TRUE(checkRestoreItemConflicts(items, f.path()));
}

ZipEntry zipEntry(const std::string& name) {
  ZipEntry e;
  e.name = name;
  e.isDir = !name.empty() && name.back() == '/';
  return e;
}

TEST(CheckRestoreConflicts, RefusesNamesThatLeaveTheFolder) {
  TempFolder f;
  const std::string root = path::clean(f.path());
  for (const char* name : {"../x.txt", "a/../../x.txt", "a/../../" }) {
    Status s = checkRestoreConflicts({zipEntry("ok.txt"), zipEntry(name)}, f.path(), root);
    ASSERT_FALSE(s) << name;
    EXPECT_EQ(s.error().text(), "恢复数据包含不安全路径。") << name;
  }
  f.file("same.txt");
  Status dup = checkRestoreConflicts({zipEntry("same.txt"), zipEntry("d/../same.txt"), zipEntry("new/")},
                                     f.path(), root);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), kConflictHead + "same.txt" + kConflictTail);
}

// A folder at the root of a drive: the cleaned root already ends in a separator.
TEST(CheckRestoreConflicts, AcceptsEntriesBelowADriveRoot) {
  const std::string root = onWindows() ? "C:\\" : "/";
  const std::string existing = onWindows() ? "windows" : "tmp";
  const std::string absent = "zv-no-such-dir-" + randomHex(8) + "/a.txt";
  EXPECT_TRUE(checkRestoreConflicts({zipEntry(absent)}, root, root));
  Status s = checkRestoreConflicts({zipEntry(absent), zipEntry(existing + "/")}, root, root);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), kConflictHead + existing + kConflictTail);
}

TEST(MoveRestoredItems, MovesTopLevelNamesAndSetsStoredTimesAndDirectoryModes) {
  TempFolder f;
  f.dir("stage/d/e");
  f.file("stage/d/e/f.txt", "deep");
  f.file("stage/top.txt", "top");
  const int64_t t1 = 1'000'000'000LL * 1'500'000'000 + 123'456'700;
  const int64_t t2 = 1'000'000'000LL * 1'400'000'000;
  std::vector<RestoreItem> items = {{"d", fs::kModeDir | 0750, t1, true},
                                    {"d/e", fs::kModeDir | 0700, t2, true},
                                    {"d/e/f.txt", 0644, t2, false},
                                    {"top.txt", 0644, t1, false}};
  f.dir("target");
  ASSERT_TRUE(moveRestoredItems(f.at("stage"), f.at("target"), items));
  EXPECT_EQ(f.read("target/d/e/f.txt"), "deep");
  EXPECT_EQ(f.read("target/top.txt"), "top");
  for (const RestoreItem& item : items) {
    auto info = fs::lstat(f.at("target/" + item.rel));
    ASSERT_TRUE(info) << item.rel;
    // Windows keeps 100 ns steps.
    const int64_t got = nanosFromTimestamp(info->mtime);
    EXPECT_LE(std::llabs(got - item.modTime), 100) << item.rel;
    if (!onWindows() && item.isDir) {
      EXPECT_EQ(info->mode & fs::kPermMask, item.mode & fs::kPermMask) << item.rel;
    }
  }
}

TEST(UnlockFolder, RoundTripAndWrongPasswordLeavesTheFolderAsItWas) {
  TempFolder f;
  f.dir("docs/empty");
  f.file("docs/a.txt", std::string(3 << 20, 'a'));
  f.file("ro.txt", "read only", 0444);
  f.file("e.bin", "");
  const std::string vault = f.at(".zorvane.vault");
  ASSERT_TRUE(lockFolder(f.path(), f.at("zorvane"), vault, "right", ""));
  auto locked = fs::listDir(f.path());
  ASSERT_TRUE(locked);
  ASSERT_EQ(locked->size(), 1u);
  EXPECT_EQ((*locked)[0].name, ".zorvane.vault");
  auto vaultBytes = fs::readWholeFile(vault);
  ASSERT_TRUE(vaultBytes);

  Status wrong = unlockFolder(f.path(), vault, "wrong");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "原加密密码不正确。邮箱收到的一次性密码不能填在这里，请点击“找回密码”。");
  Status recovery = unlockFolderWithRecovery(f.path(), vault, "not-the-secret");
  ASSERT_FALSE(recovery);
  EXPECT_EQ(recovery.error().text(), "邮箱恢复信息与当前加密文件不匹配，请重新点击找回密码。");
  auto after = fs::listDir(f.path());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size(), 1u);
  EXPECT_EQ(*fs::readWholeFile(vault), *vaultBytes);

  ASSERT_TRUE(unlockFolder(f.path(), vault, "right"));
  EXPECT_FALSE(f.exists(".zorvane.vault"));
  EXPECT_EQ(f.read("docs/a.txt"), std::string(3 << 20, 'a'));
  EXPECT_EQ(f.read("ro.txt"), "read only");
  EXPECT_EQ(f.read("e.bin"), "");
  EXPECT_TRUE(fs::lstat(f.at("docs/empty"))->isDir);
  EXPECT_EQ(fs::lstat(f.at("ro.txt"))->mode & fs::kOwnerWrite, 0u);
}

TEST(UnlockFolder, ConflictKeepsVaultAndWritesNothingButWhatWasThere) {
  TempFolder f;
  f.file("a.txt", "old");
  const std::string vault = f.at(".zorvane.vault");
  ASSERT_TRUE(lockFolder(f.path(), f.at("zorvane"), vault, "pw", ""));
  f.file("a.txt", "new");
  Status s = unlockFolder(f.path(), vault, "pw");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), kConflictHead + "a.txt" + kConflictTail);
  EXPECT_EQ(f.read("a.txt"), "new");
  EXPECT_EQ(fs::listDir(f.path())->size(), 2u);
}

}  // namespace
}  // namespace zv
