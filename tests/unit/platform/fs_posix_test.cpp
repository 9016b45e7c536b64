// POSIX-only file-system behaviour: links, special files, descriptors and the environment.
#ifndef _WIN32

#include <dirent.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/fs.h"
#include "platform/posix/fs.h"
#include "platform/run_lock.h"
#include "temp_dir.h"

namespace zv::fs {
namespace {

using FsPosixTest = zv::testing::TempDirTest;

// Counts the entries of /proc/self/fd, which include . and .. and the listing's own descriptor.
// Only differences between two counts mean anything, and where /proc cannot be opened the result
// is 0.
int openDescriptors() {
  int count = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++count;
    ::closedir(d);
  }
  return count;
}

// removeTree must delete links to a directory, to a file and to nowhere as links, without
// descending into or deleting their targets.
TEST_F(FsPosixTest, RemoveTreeRemovesLinksNotTheirTargets) {
  ASSERT_TRUE(makeDirs(at("outside/inner"), 0755));
  writeFile("outside/target.txt", "keep me", 0444);
  ASSERT_TRUE(makeDirs(at("tree/sub"), 0755));
  writeFile("tree/sub/ro.txt", "r", 0444);
  ASSERT_EQ(::symlink(at("outside").c_str(), at("tree/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink(at("outside/target.txt").c_str(), at("tree/sub/filelink").c_str()), 0);
  ASSERT_EQ(::symlink(at("nowhere").c_str(), at("tree/dangling").c_str()), 0);
  // A directory without write permission still gives up its entries.
  ASSERT_EQ(::chmod(at("tree/sub").c_str(), 0555), 0);

  auto removed = removeTree(at("tree"));
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_EQ(lstat(at("tree")).error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(readFile("outside/target.txt"), "keep me");
  EXPECT_TRUE(lstat(at("outside/inner"))->isDir);

  // A link given as the root itself is removed as a link.
  ASSERT_EQ(::symlink(at("outside").c_str(), at("rootlink").c_str()), 0);
  ASSERT_TRUE(removeTree(at("rootlink")));
  EXPECT_EQ(readFile("outside/target.txt"), "keep me");
}

// A hostile archive can nest directories far deeper than the descriptor limit allows
// directories to be held open at once.
TEST_F(FsPosixTest, RemoveTreeHandlesNestingDeeperThanTheDescriptorLimit) {
  // 200 levels under "deep", far more than the 64 descriptors allowed below, so removal cannot
  // keep one descriptor open per level.
  std::string rel = "deep";
  for (int i = 0; i < 200; ++i) rel += "/d";
  ASSERT_TRUE(makeDirs(at(rel), 0755));
  writeFile(rel + "/leaf", "x", 0444);
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  auto removed = removeTree(at("deep"));
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_EQ(lstat(at("deep")).error().kind(), ErrorKind::NotFound);
}

// lstat describes a link itself and reports a fifo as isOther. listDir must classify both the same
// way.
TEST_F(FsPosixTest, LinksAndSpecialFilesAreReportedNotFollowed) {
  writeFile("target", "0123456789");
  ASSERT_EQ(::symlink("target", at("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
  auto link = lstat(at("link"));
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->isLink);
  EXPECT_FALSE(link->isDir || link->isOther);
  EXPECT_NE(link->mode & kModeSymlink, 0u);
  EXPECT_EQ(link->size, 6);  // the link's own text, "target"
  auto fifo = lstat(at("fifo"));
  ASSERT_TRUE(fifo);
  EXPECT_TRUE(fifo->isOther);
  EXPECT_FALSE(fifo->isDir || fifo->isLink);

  auto entries = listDir(root_);
  ASSERT_TRUE(entries);
  for (const DirEntry& e : *entries) {
    EXPECT_EQ(e.info.isLink, e.name == "link") << e.name;
    EXPECT_EQ(e.info.isOther, e.name == "fifo") << e.name;
  }
}

// The dangling link points at a name inside root_. Had createExclusive followed it, that file
// would now exist, so NotFound below shows the link was not followed.
TEST_F(FsPosixTest, CreateExclusiveRefusesALinkEvenADanglingOne) {
  ASSERT_EQ(::symlink(at("would-be-created").c_str(), at("trap").c_str()), 0);
  auto file = createExclusive(at("trap"), 0644);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind(), ErrorKind::Exists);
  EXPECT_EQ(lstat(at("would-be-created")).error().kind(), ErrorKind::NotFound);
}

// The path taken where the file system does not support RENAME_NOREPLACE.
TEST_F(FsPosixTest, RenameFallbackNeverReplacesEither) {
  writeFile("a", "A");
  writeFile("b", "B");
  ASSERT_EQ(::symlink("a", at("link").c_str()), 0);
  ASSERT_TRUE(makeDir(at("d1"), 0755));
  ASSERT_TRUE(makeDir(at("d2"), 0755));
  // Adds a link as source and directories as source or target. Each must fail with text exactly
  // "rename <from> <to>: " followed by strerror(EEXIST).
  const char* pairs[][2] = {{"a", "b"}, {"link", "b"}, {"a", "d2"}, {"d1", "d2"}, {"d1", "a"}};
  for (const auto& p : pairs) {
    auto renamed = posix::renameWithoutReplacing(at(p[0]), at(p[1]));
    ASSERT_FALSE(renamed) << p[0] << " -> " << p[1];
    EXPECT_EQ(renamed.error().kind(), ErrorKind::Exists);
    EXPECT_EQ(renamed.error().text(), "rename " + at(p[0]) + " " + at(p[1]) + ": " + std::strerror(EEXIST));
  }
  EXPECT_EQ(readFile("a"), "A");
  EXPECT_EQ(readFile("b"), "B");

  ASSERT_TRUE(posix::renameWithoutReplacing(at("a"), at("c")));
  // A link is moved as a link; its target "a" is not touched.
  ASSERT_TRUE(posix::renameWithoutReplacing(at("link"), at("link2")));
  ASSERT_TRUE(posix::renameWithoutReplacing(at("d1"), at("d3")));
  EXPECT_EQ(lstat(at("a")).error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(readFile("c"), "A");
  EXPECT_TRUE(lstat(at("link2"))->isLink);
  EXPECT_TRUE(lstat(at("d3"))->isDir);
  EXPECT_EQ(lstat(at("d1")).error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(posix::renameWithoutReplacing(at("gone"), at("x")).error().kind(), ErrorKind::NotFound);
}

// Text is exactly the operation, the path or paths, ": " and the system's message for the errno.
TEST_F(FsPosixTest, ErrorTextIsOperationPathAndSystemText) {
  auto info = lstat(at("missing"));
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().text(), "lstat " + at("missing") + ": " + std::strerror(ENOENT));
  writeFile("a", "a");
  writeFile("b", "b");
  auto renamed = rename(at("a"), at("b"));
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().text(), "rename " + at("a") + " " + at("b") + ": " + std::strerror(EEXIST));
}

// Each createExclusive holds one descriptor. Moving b over a leaves one of them, and assigning an
// empty File releases that one.
TEST_F(FsPosixTest, MoveAssignmentClosesTheDescriptorItReplaces) {
  const int before = openDescriptors();
  {
    auto a = createExclusive(at("a"), 0644);
    auto b = createExclusive(at("b"), 0644);
    ASSERT_TRUE(a && b);
    File held = std::move(*a);
    held = std::move(*b);
    EXPECT_EQ(openDescriptors(), before + 1);
    held = File();
    EXPECT_EQ(openDescriptors(), before);
  }
  EXPECT_EQ(openDescriptors(), before);
}

// The mode read back is exactly the requested bits, with kModeDir added for the directory.
TEST_F(FsPosixTest, PermissionsFollowTheRequestedBits) {
  writeFile("f", "f", 0600);
  ASSERT_TRUE(setPermissions(at("f"), 0640));
  EXPECT_EQ(lstat(at("f"))->mode, 0640u);
  ASSERT_TRUE(makeDir(at("d"), 0700));
  EXPECT_EQ(lstat(at("d"))->mode, kModeDir | 0700u);
  EXPECT_TRUE(syncDir(root_));
}

// Sets or unsets an environment variable for one scope.
class EnvOverride {
 public:
  // Remembers any previous value, so the destructor can restore it, or unset the variable if it
  // was absent.
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvOverride() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is stored, so the name must outlive the object; string literals are passed
  // here.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FsPosixEnvTest, UserConfigDir) {
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  // An absolute $XDG_CONFIG_HOME wins. A relative or empty one falls back to $HOME/.config, and
  // with no usable $HOME the call fails with the fixed message.
  const Case cases[] = {
      {"/cfg/here", "/home/u", "/cfg/here"},
      {"relative/cfg", "/home/u", "/home/u/.config"},
      {"", "/home/u", "/home/u/.config"},
      {std::nullopt, "/home/u", "/home/u/.config"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"relative", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so both variables are restored at the end of each case before the
    // next one sets them.
    EnvOverride xdg("XDG_CONFIG_HOME", c.xdg);
    EnvOverride home("HOME", c.home);
    auto dir = userConfigDir();
    if (c.expected) {
      ASSERT_TRUE(dir) << dir.error().text();
      EXPECT_EQ(*dir, *c.expected);
    } else {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error().text(), "neither $XDG_CONFIG_HOME nor $HOME are defined");
    }
  }
}

// The run lock is the folder's: a second taker, through the same path or through a link to
// the folder, is refused with kind Busy until the first lets go. (Windows takes a mutex, which
// the thread that holds it may take again, so this is seen there only across processes.)
TEST_F(FsPosixTest, RunLockIsTheFoldersWhateverThePath) {
  // A link at root_ + "-link" reaches the same folder through a different path.
  ASSERT_EQ(::symlink(root_.c_str(), (root_ + "-link").c_str()), 0);
  auto first = lockFolderForRun(root_);
  ASSERT_TRUE(first) << first.error().text();
  for (const std::string& path : {root_, root_ + "-link"}) {
    auto second = lockFolderForRun(path);
    ASSERT_FALSE(second) << path;
    EXPECT_EQ(second.error().kind(), ErrorKind::Busy) << second.error().text();
    EXPECT_EQ(second.error().text().rfind("lock " + path + ": ", 0), 0u) << second.error().text();
  }
  *first = RunLock();
  EXPECT_TRUE(lockFolderForRun(root_ + "-link"));
  ::unlink((root_ + "-link").c_str());
}

}  // namespace
}  // namespace zv::fs

#endif  // _WIN32
