/*
 * Tests the restoring side of the vault: how entries already in the folder are reported as
 * conflicts, how staged entries are moved in with their times and modes, and whole
 * lock-then-unlock runs on a real temporary folder and on a memory file system. A wrong password,
 * a wrong recovery secret, a conflict or an injected file-system failure must each leave the vault
 * in place, and a later unlock must still restore everything.
 */
#include <gtest/gtest.h>

#include <map>

#include "folder/legacy_extract.h"
#include "folder/lock.h"
#include "folder/unlock.h"
#include "folder_fixture.h"
#include "memory_tree.h"
#include "support/memory_fs.h"

namespace zv {
namespace {

using testing::onWindows;
using testing::TempFolder;

// Every conflict message is this head, then the listed names, then this tail; the tests compare
// whole texts.
const std::string kConflictHead = "恢复前检测到同名文件或文件夹：\n";
const std::string kConflictTail = "\n\n请先重命名或移走这些新建内容，再运行本程序恢复。加密数据不会被删除。";

// Names count down, so numbered(3) gives n2, n1, n0; the expected lists are ascending, so the
// error must sort the names itself.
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
  // Ten names show the first eight and then the total "等 10 项", while exactly eight show no count
  // line; the last case shows that byte order puts "B" before "a" and "b".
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

// What exists in the folder conflicts unless it is what the vault restores anyway: the
// leftovers of an interrupted lock or unlock are taken back, the user's own entries listed.
TEST(CheckRestoreItemConflicts, ListsWhatDiffersFromTheVault) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> inFolder;  // rel -> content ("/" = directory)
    std::string conflicts;                                      // "" = none
  };
  const std::vector<Case> cases = {
      {"nothing there", {}, ""},
      {"a new directory of the same name", {{"docs", "/"}, {"docs/b.txt", "user"}}, "docs"},
      {"a file with other bytes", {{"free.txt", "other"}}, "free.txt"},
      {"a file of the same size, other bytes", {{"free.txt", "FREE"}}, "free.txt"},
      {"a directory where the vault has a file", {{"free.txt", "/"}}, "free.txt"},
      {"leftovers of an interrupted lock", {{"docs", "/"}, {"docs/a.txt", "a"}, {"free.txt", "free"}}, ""},
      {"an empty directory of the vault", {{"docs", "/"}}, ""},
      {"a changed file inside a leftover directory", {{"docs", "/"}, {"docs/a.txt", "b"}}, "docs/a.txt"},
  };
  // The vault's items are a directory whose mode carries kModeDir, its file, and a top-level file;
  // the stage built below holds the bytes they restore to, "a" and "free".
  const std::vector<RestoreItem> items = {{"docs", fs::kModeDir | 0755, 0, true},
                                          {"docs/a.txt", 0644, 0, false},
                                          {"free.txt", 0644, 0, false}};
  for (const Case& c : cases) {
    TempFolder f;
    f.dir("stage/docs");
    f.file("stage/docs/a.txt", "a");
    f.file("stage/free.txt", "free");
    f.dir("folder");
    for (const auto& [rel, content] : c.inFolder) {
      if (content == "/") {
        f.dir("folder/" + rel);
      } else {
        f.file("folder/" + rel, content);
      }
    }
    Status s = checkRestoreItemConflicts(items, f.at("stage"), f.at("folder"), fs::realFileSystem());
    // An empty conflicts string means the check must pass; otherwise the error must name exactly
    // the listed entry.
    if (c.conflicts.empty()) {
      EXPECT_TRUE(s) << c.name << ": " << s.error().text();
    } else {
      ASSERT_FALSE(s) << c.name;
      EXPECT_EQ(s.error().text(), kConflictHead + c.conflicts + kConflictTail) << c.name;
    }
  }
}

TEST(MoveRestoredItems, MovesTopLevelNamesKeepsFileTimesAndSetsDirectoryTimesAndModes) {
  TempFolder f;
  f.dir("stage/d/e");
  f.file("stage/d/e/f.txt", "deep");
  f.file("stage/top.txt", "top");
  // Nanoseconds since the epoch (1.5e18 fits in int64_t): t1's fraction, 123456700 ns, is a whole
  // number of 100 ns steps, and t2 is whole seconds.
  const int64_t t1 = 1'000'000'000LL * 1'500'000'000 + 123'456'700;
  const int64_t t2 = 1'000'000'000LL * 1'400'000'000;
  // The directory modes 0750 and 0700 differ from the 0755 that dir() gave, so the check below
  // shows that the move set them.
  std::vector<RestoreItem> items = {{"d", fs::kModeDir | 0750, t1, true},
                                    {"d/e", fs::kModeDir | 0700, t2, true},
                                    {"d/e/f.txt", 0644, t2, false},
                                    {"top.txt", 0644, t1, false}};
  // Files come out of the vault with their times; the move must keep them.
  ASSERT_TRUE(fs::setTimes(f.at("stage/d/e/f.txt"), timestampFromNanos(t2)));
  ASSERT_TRUE(fs::setTimes(f.at("stage/top.txt"), timestampFromNanos(t1)));
  f.dir("target");
  ASSERT_TRUE(moveRestoredItems(f.at("stage"), f.at("target"), items, fs::realFileSystem()));
  EXPECT_EQ(f.read("target/d/e/f.txt"), "deep");
  EXPECT_EQ(f.read("target/top.txt"), "top");
  for (const RestoreItem& item : items) {
    auto info = fs::lstat(f.at("target/" + item.rel));
    ASSERT_TRUE(info) << item.rel;
    // Windows keeps 100 ns steps.
    const int64_t got = nanosFromTimestamp(info->mtime);
    EXPECT_LE(std::llabs(got - item.modTime), 100) << item.rel;
    // Only directory modes are compared, and only when not on Windows.
    if (!onWindows() && item.isDir) {
      EXPECT_EQ(info->mode & fs::kPermMask, item.mode & fs::kPermMask) << item.rel;
    }
  }
}

TEST(UnlockFolder, RoundTripAndWrongPasswordLeavesTheFolderAsItWas) {
  TempFolder f;
  // An empty directory, a large file, a read-only file and an empty file cover the kinds of entry
  // a round trip must keep.
  f.dir("docs/empty");
  f.file("docs/a.txt", std::string(3 << 20, 'a'));
  f.file("ro.txt", "read only", 0444);
  f.file("e.bin", "");
  const std::string vault = f.at(".zorvane.vault");
  ASSERT_TRUE(lockFolder(f.path(), f.at("zorvane"), vault, "right", "", nullptr, fs::realFileSystem()));
  auto locked = fs::listDir(f.path());
  ASSERT_TRUE(locked);
  // Only the vault is left: the program path "zorvane" was never created in this folder.
  ASSERT_EQ(locked->size(), 1u);
  EXPECT_EQ((*locked)[0].name, ".zorvane.vault");
  auto vaultBytes = fs::readWholeFile(vault);
  ASSERT_TRUE(vaultBytes);

  // A wrong password and a wrong recovery secret each fail with their own message, and must leave
  // the vault byte for byte as it was and nothing else in the folder.
  Status wrong = unlockFolder(f.path(), vault, "wrong", fs::realFileSystem());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "原加密密码不正确。邮箱收到的一次性密码不能填在这里，请点击“找回密码”。");
  Status recovery = unlockFolderWithRecovery(f.path(), vault, "not-the-secret", fs::realFileSystem());
  ASSERT_FALSE(recovery);
  EXPECT_EQ(recovery.error().text(), "邮箱恢复信息与当前加密文件不匹配，请重新点击找回密码。");
  auto after = fs::listDir(f.path());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size(), 1u);
  EXPECT_EQ(*fs::readWholeFile(vault), *vaultBytes);

  ASSERT_TRUE(unlockFolder(f.path(), vault, "right", fs::realFileSystem()));
  EXPECT_FALSE(f.exists(".zorvane.vault"));
  EXPECT_EQ(f.read("docs/a.txt"), std::string(3 << 20, 'a'));
  EXPECT_EQ(f.read("ro.txt"), "read only");
  EXPECT_EQ(f.read("e.bin"), "");
  EXPECT_TRUE(fs::lstat(f.at("docs/empty"))->isDir);
  // The read-only mode comes back too, with owner write still off.
  EXPECT_EQ(fs::lstat(f.at("ro.txt"))->mode & fs::kOwnerWrite, 0u);
}

TEST(UnlockFolder, ConflictKeepsVaultAndWritesNothingButWhatWasThere) {
  TempFolder f;
  f.file("a.txt", "old");
  const std::string vault = f.at(".zorvane.vault");
  ASSERT_TRUE(lockFolder(f.path(), f.at("zorvane"), vault, "pw", "", nullptr, fs::realFileSystem()));
  // A new a.txt made after the lock has bytes other than the vault's copy, so it conflicts.
  f.file("a.txt", "new");
  Status s = unlockFolder(f.path(), vault, "pw", fs::realFileSystem());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), kConflictHead + "a.txt" + kConflictTail);
  EXPECT_EQ(f.read("a.txt"), "new");
  EXPECT_EQ(fs::listDir(f.path())->size(), 2u);
}

// A failure of the file system while a vault of any version is restored: it is shown in
// the system's words (never as a wrong password), nothing but the vault is left in the
// folder unless the failure came while moving entries in, and a second try restores all.
TEST(UnlockFolder, FileSystemFailureWhileRestoringKeepsTheVaultAndIsShownAsIs) {
  struct Case {
    const char* name;
    bool legacy;           // the version-1 fixture, else a vault locked here
    std::string op;        // the failing call
    std::string pathPart;  // ... on the nth path holding this
    // nth counts only calls of op on a path containing pathPart; folderUntouched requires the
    // vault to be the only entry left after the failure.
    int nth;
    bool folderUntouched;
  };
  // Most failures come before anything is moved into the folder; only the failing rename of the
  // second entry may leave part of the restore behind, which the retry must then take back.
  const std::vector<Case> cases = {
      {"full disk restoring", false, "write", ".zorvane-restore-", 2, true},
      {"full disk writing the ZIP file", true, "write", ".zip", 1, true},
      {"full disk half way through the ZIP entries", true, "write", ".zorvane-restore-", 2, true},
      {"a name that cannot be made", true, "mkdir", "deep", 1, true},
      {"flushing the staged data", false, "sync", ".zorvane-restore-", 1, true},
      {"flushing the staged ZIP entries", true, "sync", ".zorvane-restore-", 1, true},
      {"moving the second entry in", false, "rename", ".zorvane-restore-", 2, false},
  };
  const std::string folder = testing::memoryFolder();
  const std::string vault = path::join(folder, ".zorvane.vault");
  // Each case runs once as it is and once under runThreaded(4, 7).
  for (const bool threaded : {false, true}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (threaded ? ", threaded" : ""));
    fs::MemoryFileSystem mem;
    // Threaded: the vault is read ahead and the restored files are written on threads of
    // their own, and the failure must still come back as it happened.
    if (threaded) mem.runThreaded(4, 7);
    std::map<std::string, std::string> expected;
    if (c.legacy) {
      // The version-1 vault is read from the fixtures folder and opens with "legacy-one".
      auto v1 = fs::readWholeFile(std::string(ZV_TEST_FIXTURES) + "/legacy/v1.vault");
      ASSERT_TRUE(v1);
      mem.putFile(vault, asText(*v1));
    } else {
      expected = {{"a.txt", "alpha"}, {"docs", "/"}, {"docs/b.txt", std::string(5000, 'b')}, {"z.txt", ""}};
      testing::putTree(mem, folder, expected);
      ASSERT_TRUE(lockFolder(folder, path::join(folder, "zorvane"), vault, "pw", "", nullptr, mem));
    }
    const std::string password = c.legacy ? "legacy-one" : "pw";
    const std::string text = c.op + ": No space left on device";
    int seen = 0;
    // The hook returns the error only on the nth matching call; returning nullopt lets every other
    // call go through.
    mem.failWhen([&](std::string_view op, const std::string& p) -> std::optional<Error> {
      if (op == c.op && p.find(c.pathPart) != std::string::npos && ++seen == c.nth) return Error::system(text);
      return std::nullopt;
    });
    Status s = unlockFolder(folder, vault, password, mem);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), text);
    auto left = mem.listDir(folder);
    ASSERT_TRUE(left);
    if (c.folderUntouched) {
      ASSERT_EQ(left->size(), 1u);
      EXPECT_EQ((*left)[0].name, ".zorvane.vault");
    }
    // The hook is removed before the retry, which must succeed on whatever the failure left.
    mem.failWhen(nullptr);
    ASSERT_TRUE(unlockFolder(folder, vault, password, mem));
    const auto restored = testing::memoryTree(mem, folder);
    // For the legacy vault only two known entries are checked, while a vault locked here must give
    // back the whole tree.
    if (c.legacy) {
      EXPECT_EQ(restored.at("docs/a.txt"), "hello legacy\n");
      EXPECT_EQ(restored.at("empty"), "");
    } else {
      EXPECT_EQ(restored, expected);
    }
  }
  }
}

}  // namespace
}  // namespace zv
