#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/text.h"
#endif

#include "folder/collect.h"
#include "folder/lock.h"
#include "folder_fixture.h"

namespace zv {
namespace {

using testing::onWindows;
using testing::TempFolder;

std::vector<std::string> rels(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const Item& item : items) out.push_back(item.rel);
  return out;
}

TEST(CollectItems, SortedByRelWithExecutableAndReservedNamesLeftOut) {
  TempFolder f;
  f.dir("a/b");
  f.file("a/b/c.txt");
  f.file("a.txt");
  f.file("B");
  f.file("Zorvane.EXE");
  f.file(".zorvane.vault");
  f.file(".zorvane-notes.txt");
  f.dir(".zorvane-restore-0f");
  f.file(".zorvane-restore-0f/inside.txt");
  // The executable's path as the program spells it may differ in letter case.
  auto items = collectItems(f.path(), f.at("zorvane.exe"), fs::realFileSystem());
  ASSERT_TRUE(items) << items.error().text();
  EXPECT_EQ(rels(*items), (std::vector<std::string>{"B", "a", "a.txt", "a/b", "a/b/c.txt"}));
  const Item& dir = (*items)[3];
  EXPECT_TRUE(dir.isDir);
  EXPECT_EQ(dir.abs(), path::join(f.path(), path::fromSlash("a/b")));
  EXPECT_EQ((*items)[4].info.size, 1);
}

TEST(CollectItems, TopLevelLinkStaysOutButNestedOneRefusesTheLock) {
  if (onWindows()) GTEST_SKIP() << "symbolic links need privileges on Windows";
  TempFolder f;
  f.file("target.txt");
  std::filesystem::create_symlink(f.at("target.txt"), f.at("top-link"));
  auto top = collectItems(f.path(), f.at("zorvane"), fs::realFileSystem());
  ASSERT_TRUE(top) << top.error().text();
  EXPECT_EQ(rels(*top), std::vector<std::string>{"target.txt"});

  f.dir("d");
  std::filesystem::create_symlink(f.at("target.txt"), f.at("d/link"));
  auto nested = collectItems(f.path(), f.at("zorvane"), fs::realFileSystem());
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().text(), "以下内容无法加密，请先移走后再试：\nd/link");
}

TEST(ScanFolder, ReservedDirectoryBelowTopLevelIsNotEnteredAndIsReported) {
  TempFolder f;
  f.dir("x/.zorvane-cache/deep");
  f.file("x/.zorvane-cache/deep/a.txt");
  f.file("x/sub/.zorvane.vault");
  f.file("x/keep.txt");
  auto scan = scanFolder(f.path(), f.at("zorvane"), fs::realFileSystem());
  ASSERT_TRUE(scan) << scan.error().text();
  EXPECT_EQ(rels(scan->items), (std::vector<std::string>{"x", "x/keep.txt", "x/sub"}));
  EXPECT_EQ(scan->unstored, (std::vector<std::string>{"x/.zorvane-cache", "x/sub/.zorvane.vault"}));

  auto collected = collectItems(f.path(), f.at("zorvane"), fs::realFileSystem());
  ASSERT_FALSE(collected);
  EXPECT_EQ(collected.error().text(),
            "以下内容无法加密，请先移走后再试：\nx/.zorvane-cache\nx/sub/.zorvane.vault");
}

TEST(CollectItems, NameWithBackslashIsRefusedOnPosix) {
  if (onWindows()) GTEST_SKIP() << "Windows names cannot hold a backslash";
  TempFolder f;
  f.file("plain.txt");
  f.file("a\\b.txt");
  auto items = collectItems(f.path(), f.at("zorvane"), fs::realFileSystem());
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().text(), "以下内容无法加密，请先移走后再试：\na\\b.txt");
}

TEST(UnstoredEntriesError, ListsEightThenTheTotal) {
  std::vector<std::string> names;
  for (int i = 9; i >= 0; --i) names.push_back("d/n" + std::to_string(i));
  EXPECT_EQ(unstoredEntriesError(names).text(),
            "以下内容无法加密，请先移走后再试：\nd/n0\nd/n1\nd/n2\nd/n3\nd/n4\nd/n5\nd/n6\nd/n7\n等 10 项");
}

TEST(LockFolder, NothingToCollectWritesNothing) {
  TempFolder f;
  f.file("zorvane.exe");
  f.file(".zorvane-notes.txt");
  auto s = lockFolder(f.path(), f.at("zorvane.exe"), f.at(".zorvane.vault"), "pw", "", nullptr, fs::realFileSystem());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "当前文件夹没有可加密的内容。请把本程序放到需要加密的文件夹内运行。");
  auto entries = fs::listDir(f.path());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 2u);
}

TEST(LockFolder, MalformedEmailWritesNothing) {
  TempFolder f;
  f.file("a.txt");
  auto s = lockFolder(f.path(), f.at("zorvane"), f.at(".zorvane.vault"), "pw", "  not-an-email ", nullptr, fs::realFileSystem());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "VIP 邮箱格式不正确。");
  auto entries = fs::listDir(f.path());
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 1u);
}

// Files go first, then directories deepest first; an entry that appeared after the walk stops it at the
// directory that holds it, and neither that entry nor the directory is lost.
TEST(RemoveCollectedItems, DeepestFirstAndStopsAtDirectoryWithNewEntry) {
  TempFolder f;
  f.dir("a/b");
  f.file("a/b/c.txt");
  f.file("a.txt", "ro", 0444);
  auto items = collectItems(f.path(), f.at("zorvane"), fs::realFileSystem());
  ASSERT_TRUE(items);
  f.file("a/b/new.txt", "created after the walk");

  Status s = removeCollectedItems(*items, fs::realFileSystem());
  ASSERT_FALSE(s);
  EXPECT_FALSE(f.exists("a/b/c.txt"));
  EXPECT_FALSE(f.exists("a.txt"));  // read-only; files go before any directory
  EXPECT_EQ(f.read("a/b/new.txt"), "created after the walk");
  EXPECT_TRUE(f.exists("a"));

  ASSERT_TRUE(fs::removeFile(f.at("a/b/new.txt")));
  auto rest = collectItems(f.path(), f.at("zorvane"), fs::realFileSystem());
  ASSERT_TRUE(rest);
  EXPECT_TRUE(removeCollectedItems(*rest, fs::realFileSystem()));
  EXPECT_FALSE(f.exists("a"));
}

// A file saved again by another program after it was archived: the vault holds only its
// older content, so its removal, and every one after it, does not happen.
TEST(RemoveCollectedItems, StopsAtAFileChangedSinceTheWalk) {
  struct Case {
    const char* name;
    std::string content;
    int64_t secondsLater;
  };
  const std::vector<Case> cases = {
      {"same size, saved later", "keep", 5},
      {"other size, same time", "keep longer", 0},
  };
  const fs::Timestamp walked{1'600'000'000, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder f;
    f.file("a.txt", "alpha");
    f.file("b/c.txt", "kept");
    ASSERT_TRUE(fs::setTimes(f.at("b/c.txt"), walked));
    auto items = collectItems(f.path(), f.at("zorvane"), fs::realFileSystem());
    ASSERT_TRUE(items);
    ASSERT_TRUE(fs::removeFile(f.at("b/c.txt")));
    f.file("b/c.txt", c.content);
    ASSERT_TRUE(fs::setTimes(f.at("b/c.txt"), {walked.sec + c.secondsLater, 0}));

    Status s = removeCollectedItems(*items, fs::realFileSystem());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text(), "文件在加密过程中被修改：b/c.txt");
    EXPECT_EQ(f.read("b/c.txt"), c.content);
    // Other files go a few at a time, so a.txt may be gone already (the vault holds it);
    // no directory is removed once a file has stopped the removals.
    EXPECT_TRUE(fs::lstat(f.at("b")));
  }
}

// Where names are compared without letter case, two names of one directory that differ
// only in it cannot both come back; elsewhere they are different names.
TEST(CaseCollisions, NamesEqualWithoutLetterCase) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> onWindows;
  };
  const std::vector<Case> cases = {
      {{"Makefile", "makefile", "other"}, {"Makefile", "makefile"}},
      {{"ÄRGER.txt", "ärger.txt"}, {"ÄRGER.txt", "ärger.txt"}},
      {{"ΣΟΦΙΑ", "σοφια"}, {"ΣΟΦΙΑ", "σοφια"}},
      {{"a", "b", "ab"}, {}},
      {{"same", "same"}, {"same", "same"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = caseCollisions(c.names);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = c.onWindows;
    if (!onWindows()) {
      want.clear();
      // Names equal byte for byte collide everywhere.
      if (c.names.size() == 2 && c.names[0] == c.names[1]) want = c.names;
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.names[0];
  }
}

#ifdef _WIN32
// A file another program holds open without sharing deletion (a document open in an office
// suite) would make the removals stop half way: the lock is refused before anything is
// written, naming it.
TEST(LockFolder, FileHeldOpenWithoutDeleteSharingIsRefusedBeforeWriting) {
  TempFolder f;
  f.file("free.txt");
  f.file("docs/held.docx", "open elsewhere");
  const std::wstring held = win::extendedPath(f.at("docs/held.docx"));
  HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto s = lockFolder(f.path(), f.at("zorvane.exe"), f.at(".zorvane.vault"), "pw", "", nullptr, fs::realFileSystem());
  CloseHandle(h);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "以下文件正被其他程序使用，请先关闭后再试：\ndocs/held.docx");
  EXPECT_EQ(fs::listDir(f.path())->size(), 2u);
  EXPECT_TRUE(lockFolder(f.path(), f.at("zorvane.exe"), f.at(".zorvane.vault"), "pw", "", nullptr, fs::realFileSystem()));
}
#endif

}  // namespace
}  // namespace zv
