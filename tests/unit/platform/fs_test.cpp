// File-system behaviour that both builds share beyond the FileSystem contract (which
// file_system_contract_test.cpp checks against the memory file system too); platform-only
// cases live in fs_posix_test.cpp and fs_windows_test.cpp.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "temp_dir.h"

namespace zv::fs {
namespace {

using FsTest = zv::testing::TempDirTest;

bool isWindows() { return path::separator() == '\\'; }

TEST_F(FsTest, ReadOnlyCreateIsWritableThroughItsHandleThenRemovable) {
  auto file = createExclusive(at("ro.bin"), 0444);
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_TRUE(file->write(asBytes("sealed")));
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->close());

  auto info = lstat(at("ro.bin"));
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_EQ(info->mode & kOwnerWrite, 0u);
  EXPECT_EQ(info->size, 6);
  if (isWindows()) {
    EXPECT_EQ(info->mode, 0444u);
  }
  EXPECT_EQ(readFile("ro.bin"), "sealed");

  auto removed = removeFile(at("ro.bin"));
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_EQ(lstat(at("ro.bin")).error().kind(), ErrorKind::NotFound);
}

TEST_F(FsTest, MetadataOfFilesAndDirectories) {
  writeFile("f.bin", std::string(1000, 'z'), 0644);
  ASSERT_TRUE(makeDir(at("d"), 0755));
  auto file = lstat(at("f.bin"));
  auto dir = lstat(at("d"));
  ASSERT_TRUE(file && dir);
  EXPECT_FALSE(file->isDir || file->isLink || file->isOther);
  EXPECT_EQ(file->size, 1000);
  EXPECT_TRUE(dir->isDir);
  EXPECT_FALSE(dir->isLink || dir->isOther);
  EXPECT_NE(dir->mode & kModeDir, 0u);
  EXPECT_EQ(file->mode & kModeDir, 0u);
  if (isWindows()) {
    EXPECT_EQ(file->mode, 0666u);
    EXPECT_EQ(dir->mode, 0x800001FFu);
  } else {
    // The umask may take bits away, never add them.
    EXPECT_EQ(dir->mode & kPermMask & ~0755u, 0u);
    EXPECT_EQ(dir->mode & 0700u, 0700u);
    EXPECT_EQ(file->mode & kPermMask & ~0644u, 0u);
    EXPECT_EQ(file->mode & 0600u, 0600u);
  }

  auto entries = listDir(root_);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  for (const DirEntry& e : *entries) {
    const FileInfo& expected = e.name == "d" ? *dir : *file;
    EXPECT_EQ(e.info.mode, expected.mode) << e.name;
    EXPECT_EQ(e.info.isDir, expected.isDir) << e.name;
    EXPECT_EQ(e.info.mtime, expected.mtime) << e.name;
    if (!expected.isDir) {
      EXPECT_EQ(e.info.size, expected.size) << e.name;
    }
  }
}

// What the FileSystem contract test checks for every call applies to makeDir as well, which
// only the disk has.
TEST_F(FsTest, MakeDirNeedsItsParentAndRefusesWhatExists) {
  EXPECT_EQ(makeDir(at("missing/child"), 0755).error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(makeDir(root_, 0755).error().kind(), ErrorKind::Exists);
}

TEST_F(FsTest, PathsWithNulAreRefusedNotCutShort) {
  writeFile("a", "A");
  const std::string cut = at("a") + std::string(1, '\0') + "b";
  EXPECT_FALSE(removeFile(cut));
  EXPECT_FALSE(removeTree(cut));
  EXPECT_FALSE(setPermissions(cut, 0444));
  EXPECT_FALSE(rename(cut, at("c")));
  EXPECT_FALSE(rename(at("a"), at("c") + std::string(1, '\0')));
  EXPECT_FALSE(createExclusive(at("n") + std::string(1, '\0') + "x", 0644));
  EXPECT_FALSE(createTruncate(cut, 0644));
  EXPECT_FALSE(lstat(cut));
  EXPECT_EQ(readFile("a"), "A");
  EXPECT_EQ(names(root_), (std::set<std::string>{"a"}));
}

// Output that bypasses the cache goes through a buffer of whole blocks; whatever the
// pieces, the file must hold exactly the bytes written, and reading it back (with its
// read-ahead) must give them again.
TEST_F(FsTest, WritesAroundTheCacheKeepEveryByte) {
  struct Case {
    size_t total;
    size_t piece;
    bool sizeHalfWay;  // asking the size ends the bypass; later writes go the usual way
  };
  const size_t frame = (1 << 20) + 20;
  const Case cases[] = {
      {0, 1, false},         {1, 1, false},           {4095, 4095, false},  {4096, 4096, false},
      {1 << 20, 1 << 20, false}, {(1 << 20) + 1, 7, false}, {3 * frame + 5, frame, false},
      {40 << 20, frame, false},  {3 * frame + 5, frame, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " bytes in pieces of " + std::to_string(c.piece) +
                 (c.sizeHalfWay ? ", size asked half way" : ""));
    Bytes content(c.total);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    auto file = createExclusive(at("direct"), 0600);
    ASSERT_TRUE(file);
    file->bypassCache();
    for (size_t off = 0; off < content.size(); off += c.piece) {
      if (c.sizeHalfWay && off >= content.size() / 2 && off < content.size() / 2 + c.piece) {
        auto size = file->size();
        ASSERT_TRUE(size);
        EXPECT_EQ(*size, off);
      }
      ASSERT_TRUE(file->write(content.data() + off, std::min(c.piece, content.size() - off)));
    }
    ASSERT_TRUE(file->sync());
    ASSERT_TRUE(file->close());
    auto back = readWholeFile(at("direct"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == content);
    ASSERT_TRUE(removeFile(at("direct")));
  }
}

TEST_F(FsTest, MoveAssignmentReleasesTheOldFile) {
  auto first = createExclusive(at("first"), 0644);
  auto second = createExclusive(at("second"), 0644);
  ASSERT_TRUE(first && second);
  File held = std::move(*first);
  held = std::move(*second);  // must close "first"
  EXPECT_FALSE(second->isOpen());
  ASSERT_TRUE(held.write(asBytes("2")));
  // Windows refuses to delete a file that is still open without delete sharing, so a
  // leaked handle shows here; POSIX checks its descriptors in fs_posix_test.cpp.
  EXPECT_TRUE(removeFile(at("first")));
  ASSERT_TRUE(held.close());
  EXPECT_EQ(readFile("second"), "2");
}

TEST_F(FsTest, UnicodeNamesRoundTrip) {
  const std::set<std::string> expected = {"中文文件.txt", "😀", "Ärger", "Ελληνικά", "Кириллица"};
  for (const std::string& name : expected) {
    if (name == "😀") {
      ASSERT_TRUE(makeDir(at(name), 0755));
      writeFile(name + "/内.txt", "in");
    } else {
      writeFile(name, name);
    }
  }
  EXPECT_EQ(names(root_), expected);
  EXPECT_EQ(readFile("中文文件.txt"), "中文文件.txt");
  EXPECT_EQ(names(at("😀")), (std::set<std::string>{"内.txt"}));
}

TEST(FsPlainTest, ExecutablePathIsThisTestProgram) {
  auto exe = executablePath();
  ASSERT_TRUE(exe) << exe.error().text();
  EXPECT_TRUE(path::isAbsolute(*exe)) << *exe;
  EXPECT_NE(path::baseName(*exe).find("platform_tests"), std::string::npos) << *exe;
  auto info = lstat(*exe);
  ASSERT_TRUE(info) << info.error().text();
  EXPECT_FALSE(info->isDir);
}

TEST(FsPlainTest, AbsolutePathJoinsRelativeOnes) {
  auto abs = absolutePath("some/rel");
  ASSERT_TRUE(abs);
  EXPECT_TRUE(path::isAbsolute(*abs)) << *abs;
  EXPECT_EQ(path::baseName(*abs), "rel");
  EXPECT_EQ(path::baseName(path::dirName(*abs)), "some");
}

}  // namespace
}  // namespace zv::fs
