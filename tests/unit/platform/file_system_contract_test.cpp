// What every FileSystem promises the folder operations, run against the platform's own (on
// disk; under Wine for the Windows build) and against the memory file system that the
// power-cut and failure tests stand on, so that the fake's answers are checked against
// those of a real disk wherever the two can be compared.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "base/paths.h"
#include "platform/fs.h"
#include "support/memory_fs.h"

namespace zv::fs {
namespace {

// Decided by the separator, so memory runs on a Windows build also count as Windows here. The tick
// size below therefore checks memory() as well.
bool onWindows() { return path::separator() == '\\'; }

// Each test runs once per parameter value, "disk" and "memory", always going through fsys(), so
// the same assertions hold for both file systems.
class FileSystemContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The memory file system starts empty, so its root is made with makeDirs. Nothing is removed
    // afterwards, because mem_ goes away with the fixture.
    if (memory()) {
      mem_ = std::make_unique<MemoryFileSystem>();
      root_ = path::clean("/mem/contract");
      ASSERT_TRUE(mem_->makeDirs(root_, 0700));
      return;
    }
    // The steady-clock stamp plus a process-wide counter give each disk root a fresh name. makeDir
    // refuses an existing directory, so a leftover would fail SetUp rather than be reused.
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    root_ = path::join(std::filesystem::temp_directory_path().string(),
                       "zv-contract-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    ASSERT_TRUE(makeDir(root_, 0700)) << root_;
  }
  void TearDown() override {
    // Only the disk root needs removing. removeTree must succeed even though tests leave read-only
    // files behind.
    if (!memory()) { EXPECT_TRUE(removeTree(root_)); }
  }

  bool memory() const { return GetParam() == "memory"; }
  FileSystem& fsys() { return memory() ? static_cast<FileSystem&>(*mem_) : realFileSystem(); }
  // Relative paths are written with forward slashes and converted to the platform separator. For
  // example, "d2/keep" becomes d2\keep under root_ on Windows.
  std::string at(std::string_view rel) const { return path::join(root_, path::fromSlash(rel)); }

  // Goes through createExclusive, so writing the same name twice fails the test instead of
  // overwriting.
  void writeFile(std::string_view rel, std::string_view content, uint32_t perm = 0644) {
    auto file = fsys().createExclusive(at(rel), perm);
    ASSERT_TRUE(file) << file.error().text();
    ASSERT_TRUE(file->write(asBytes(content)));
    ASSERT_TRUE(file->close());
  }
  std::string readFile(std::string_view rel) {
    auto data = readWholeFile(fsys(), at(rel));
    EXPECT_TRUE(data) << data.error().text();
    // A failed read is already reported by the EXPECT. It returns an empty string so that the
    // caller's comparison fails too.
    return data ? std::string(asText(*data)) : std::string();
  }
  // A set makes comparisons independent of listing order.
  std::set<std::string> names(const std::string& dir) {
    auto entries = fsys().listDir(dir);
    EXPECT_TRUE(entries) << entries.error().text();
    std::set<std::string> out;
    if (entries) {
      for (const auto& e : *entries) out.insert(e.name);
    }
    return out;
  }

  std::unique_ptr<MemoryFileSystem> mem_;
  std::string root_;
};

// An existing file and an existing directory must both give kind Exists, with text beginning "open
// <path>: ". The file's content stays unchanged.
TEST_P(FileSystemContract, CreateExclusiveRefusesAnythingExisting) {
  writeFile("a.txt", "first");
  ASSERT_TRUE(fsys().makeDirs(at("dir"), 0755));
  for (const char* rel : {"a.txt", "dir"}) {
    auto again = fsys().createExclusive(at(rel), 0644);
    ASSERT_FALSE(again) << rel;
    EXPECT_EQ(again.error().kind(), ErrorKind::Exists) << again.error().text();
    // rfind with position 0 only matches at the start, so this is a prefix check.
    EXPECT_EQ(again.error().text().rfind("open " + at(rel) + ": ", 0), 0u) << again.error().text();
  }
  EXPECT_EQ(readFile("a.txt"), "first");
}

// A file created with mode 0444 still takes writes through its creating handle. Afterwards lstat
// shows no owner-write bit, and removeFile still succeeds.
TEST_P(FileSystemContract, ReadOnlyCreateIsWritableThroughItsHandleThenRemovable) {
  auto file = fsys().createExclusive(at("ro.bin"), 0444);
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_TRUE(file->write(asBytes("sealed")));
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->close());
  auto info = fsys().lstat(at("ro.bin"));
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->mode & kOwnerWrite, 0u);
  EXPECT_EQ(info->size, 6);
  EXPECT_EQ(readFile("ro.bin"), "sealed");
  ASSERT_TRUE(fsys().removeFile(at("ro.bin")));
  EXPECT_EQ(fsys().lstat(at("ro.bin")).error().kind(), ErrorKind::NotFound);
}

// rename must fail with Exists for every pairing: file over file, directory over a non-empty
// directory, file over directory and directory over file. The contents must survive.
TEST_P(FileSystemContract, RenameNeverReplaces) {
  writeFile("a", "A");
  writeFile("b", "B");
  ASSERT_TRUE(fsys().makeDirs(at("d1"), 0755));
  ASSERT_TRUE(fsys().makeDirs(at("d2"), 0755));
  writeFile("d2/keep", "K");
  struct Case {
    const char* from;
    const char* to;
  };
  for (const Case& c : {Case{"a", "b"}, Case{"d1", "d2"}, Case{"a", "d2"}, Case{"d1", "b"}}) {
    auto renamed = fsys().rename(at(c.from), at(c.to));
    ASSERT_FALSE(renamed) << c.from << " -> " << c.to;
    EXPECT_EQ(renamed.error().kind(), ErrorKind::Exists) << renamed.error().text();
  }
  EXPECT_EQ(readFile("a"), "A");
  EXPECT_EQ(readFile("b"), "B");
  EXPECT_EQ(readFile("d2/keep"), "K");

  // Renaming to a free name does succeed, for files and directories alike.
  ASSERT_TRUE(fsys().rename(at("a"), at("c")));
  ASSERT_TRUE(fsys().rename(at("d1"), at("d3")));
  EXPECT_EQ(names(root_), (std::set<std::string>{"b", "c", "d2", "d3"}));
  EXPECT_EQ(readFile("c"), "A");
}

TEST_P(FileSystemContract, RemovalsTakeReadOnlyEntriesAndRefuseWhatTheyDoNotRemove) {
  ASSERT_TRUE(fsys().makeDirs(at("tree/sub/deeper"), 0755));
  writeFile("tree/top.txt", "t");
  writeFile("tree/sub/ro.txt", "r", 0444);
  writeFile("tree/sub/deeper/ro2.txt", "r", 0400);
  // These calls must refuse, not empty or convert, what they were not meant to remove.
  EXPECT_FALSE(fsys().removeDir(at("tree/sub")));       // not empty
  EXPECT_FALSE(fsys().removeFile(at("tree/sub")));      // a directory
  EXPECT_FALSE(fsys().removeDir(at("tree/top.txt")));   // a file
  EXPECT_EQ(readFile("tree/sub/ro.txt"), "r");
  // removeTree takes nested directories and read-only files, including mode 0400.
  ASSERT_TRUE(fsys().removeTree(at("tree")));
  EXPECT_EQ(fsys().lstat(at("tree")).error().kind(), ErrorKind::NotFound);

  // A missing path counts as already removed, and a plain read-only file given as the root is
  // removed too.
  EXPECT_TRUE(fsys().removeTree(at("never-there")));
  writeFile("plain.txt", "p", 0444);
  ASSERT_TRUE(fsys().removeTree(at("plain.txt")));
  EXPECT_TRUE(names(root_).empty());
}

TEST_P(FileSystemContract, TimesAndMetadataOfFilesAndDirectories) {
  writeFile("f.bin", std::string(1000, 'z'), 0644);
  writeFile("ro.txt", "x", 0444);
  ASSERT_TRUE(fsys().makeDirs(at("d"), 0755));
  // Windows keeps 100 ns ticks; the pre-1970 value checks the floor division of the split.
  const int32_t tick = onWindows() && !memory() ? 100 : 1;
  for (const Timestamp& t : {Timestamp{1234567890, 123456789}, Timestamp{-31536000, 999999999}, Timestamp{0, 1}}) {
    for (const char* rel : {"d", "ro.txt", "f.bin"}) {
      ASSERT_TRUE(fsys().setTimes(at(rel), t)) << rel;
      EXPECT_EQ(fsys().lstat(at(rel))->mtime, (Timestamp{t.sec, t.nsec / tick * tick})) << rel << " " << t.sec;
    }
  }
  auto file = fsys().lstat(at("f.bin"));
  auto dir = fsys().lstat(at("d"));
  ASSERT_TRUE(file && dir);
  EXPECT_FALSE(file->isDir || file->isLink || file->isOther);
  EXPECT_EQ(file->size, 1000);
  EXPECT_NE(file->mode & kOwnerWrite, 0u);
  EXPECT_EQ(file->mode & kModeDir, 0u);
  EXPECT_TRUE(dir->isDir);
  EXPECT_FALSE(dir->isLink || dir->isOther);
  EXPECT_NE(dir->mode & kModeDir, 0u);

  // For each of the three entries, listDir's info must agree with lstat. Directory sizes are not
  // compared.
  auto entries = fsys().listDir(root_);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  for (const DirEntry& e : *entries) {
    auto expected = fsys().lstat(at(e.name));
    ASSERT_TRUE(expected) << e.name;
    EXPECT_EQ(e.info.mode, expected->mode) << e.name;
    EXPECT_EQ(e.info.isDir, expected->isDir) << e.name;
    EXPECT_EQ(e.info.mtime, expected->mtime) << e.name;
    if (!expected->isDir) { EXPECT_EQ(e.info.size, expected->size) << e.name; }
  }
}

// Error text starts with operation and path, followed by a non-empty system message with no
// trailing newline or carriage return.
TEST_P(FileSystemContract, MissingPathsAreNotFoundWithOperationAndPath) {
  const std::string missing = at("missing");
  auto info = fsys().lstat(missing);
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().kind(), ErrorKind::NotFound);
  const std::string& text = info.error().text();
  EXPECT_EQ(text.rfind("lstat " + missing + ": ", 0), 0u) << text;
  EXPECT_GT(text.size(), ("lstat " + missing + ": ").size());
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');

  EXPECT_EQ(fsys().openRead(missing).error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(fsys().listDir(missing).error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(fsys().removeFile(missing).error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(fsys().rename(missing, at("other")).error().kind(), ErrorKind::NotFound);
  // A missing parent directory also counts as NotFound when creating.
  EXPECT_EQ(fsys().createExclusive(at("missing/child"), 0644).error().kind(), ErrorKind::NotFound);
}

TEST_P(FileSystemContract, MakeDirsCreatesParentsAcceptsDirectoriesRefusesFiles) {
  ASSERT_TRUE(fsys().makeDirs(at("x/y/z"), 0755));
  EXPECT_TRUE(fsys().lstat(at("x/y/z"))->isDir);
  // makeDirs on an existing directory succeeds, but it fails on a file or on any path below a
  // file.
  EXPECT_TRUE(fsys().makeDirs(at("x/y"), 0755));
  writeFile("x/file", "f");
  EXPECT_FALSE(fsys().makeDirs(at("x/file"), 0755));
  EXPECT_FALSE(fsys().makeDirs(at("x/file/below"), 0755));
}

TEST_P(FileSystemContract, FileReadSeekSizeSyncAndTruncate) {
  std::string content;
  // 100000 bytes cycling a to z. Seeking to 99990 leaves 10 bytes, so the 64-byte read returns 10
  // and the next read gives EndOfStream.
  for (int i = 0; i < 100000; ++i) content += static_cast<char>('a' + i % 26);
  writeFile("big", content);

  auto file = fsys().openRead(at("big"));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file->size(), content.size());
  ASSERT_TRUE(file->seek(99990));
  uint8_t buffer[64];
  auto got = file->read(buffer, sizeof buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), *got), content.substr(99990));
  EXPECT_EQ(file->read(buffer, sizeof buffer).error().kind(), ErrorKind::EndOfStream);
  ASSERT_TRUE(file->close());
  EXPECT_FALSE(file->isOpen());
  // After close, the handle reports itself closed and reads fail.
  EXPECT_FALSE(file->read(buffer, 1));

  // Truncation replaces the old content, so the 100000-byte file now holds only "short".
  auto again = fsys().createTruncate(at("big"), 0644);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->write(asBytes("short")));
  ASSERT_TRUE(again->sync());
  ASSERT_TRUE(again->close());
  EXPECT_EQ(readFile("big"), "short");
  ASSERT_TRUE(fsys().syncDir(root_));
  ASSERT_TRUE(fsys().syncFiles(root_, {"big"}));
}

// The name generator returns the parameter itself, so test names end in /disk or /memory.
INSTANTIATE_TEST_SUITE_P(Both, FileSystemContract, ::testing::Values("disk", "memory"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace zv::fs
