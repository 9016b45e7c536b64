#include "vault/archive_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "base/endian.h"
#include "base/paths.h"
#include "platform/fs.h"
#include "unit/platform/temp_dir.h"

namespace zv {
namespace {

const char kUnsafe[] = "恢复数据包含不安全路径。";

// One entry, laid out by hand from the format rather than by the writer under test.
Bytes entry(uint8_t type, std::string_view name, int64_t size = 0, std::string_view content = {},
            uint32_t mode = 0644, int64_t modTime = 1700000000123456700) {
  Bytes e(25 + name.size() + content.size());
  e[0] = type;
  putLE32(e.data() + 1, static_cast<uint32_t>(name.size()));
  putLE32(e.data() + 5, mode);
  putLE64(e.data() + 9, static_cast<uint64_t>(modTime));
  putLE64(e.data() + 17, static_cast<uint64_t>(size));
  std::copy(name.begin(), name.end(), e.begin() + 25);
  std::copy(content.begin(), content.end(), e.begin() + 25 + name.size());
  return e;
}

Bytes archive(const std::vector<Bytes>& entries, bool endMarker = true) {
  Bytes s = {'Z', 'V', 'A', 'R', 'C', '1'};
  for (const Bytes& e : entries) s.insert(s.end(), e.begin(), e.end());
  if (endMarker) s.push_back(0);
  return s;
}

class ArchiveStream : public testing::TempDirTest {
 protected:
  Result<std::vector<RestoreItem>> extract(ByteView stream, std::string_view sub = "out") {
    EXPECT_TRUE(fs::makeDirs(at(sub), 0700));
    MemorySource src(stream);
    return extractArchiveStream(src, at(sub), fs::realFileSystem());
  }
  std::vector<std::string> names(std::string_view sub) {
    auto list = fs::listDir(at(sub));
    EXPECT_TRUE(list) << list.error().text();
    std::vector<std::string> out;
    if (list) {
      for (const auto& e : *list) out.push_back(e.name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  Item item(std::string_view rel) {
    auto info = fs::lstat(at(rel));
    EXPECT_TRUE(info) << info.error().text();
    return Item{std::make_shared<const std::string>(root_), std::string(rel), info ? info->isDir : false,
                info ? *info : fs::FileInfo{}};
  }
};

TEST_F(ArchiveStream, SingleEmptyFileByteForByte) {
  writeFile("a.txt", "");
  Item it = item("a.txt");
  it.info.mode = 0x1B6;
  it.info.mtime = {1700000000, 5};
  MemorySink sink;
  ASSERT_TRUE(writeArchiveStream(sink, {it}, fs::realFileSystem()));
  Bytes expected = archive({entry(2, "a.txt", 0, {}, 0x1B6, 1700000000000000005)});
  ASSERT_EQ(expected.size(), 37u);
  EXPECT_EQ(sink.data, expected);
}

TEST_F(ArchiveStream, NamesAreNormalisedOrRefused) {
  struct Case {
    std::string name;
    const char* rel;  // nullptr: refused
  };
  const Case cases[] = {
      {"", nullptr},
      {std::string("a\0b", 3), nullptr},
      {"..", nullptr},
      {"../x", nullptr},
      {"a/../../x", nullptr},
      {"..\\x", nullptr},
      {"C:/x", nullptr},
      {"c:\\x", nullptr},
      {"//server/share/x", nullptr},
      {"\\\\x\\y", nullptr},
      {"/x", nullptr},
      {"\\x", nullptr},
      {".", nullptr},
      {"a/..", nullptr},
      {"./", nullptr},
      {"a/./b//c", "a/b/c"},
      {"a/../b", "b"},
      {"a\\b", "a/b"},
      {"d/", "d"},
      {"文档/报告.txt", "文档/报告.txt"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    auto rel = safeArchiveRel(c.name);
    if (!c.rel) {
      ASSERT_FALSE(rel);
      EXPECT_EQ(rel.error().text(), kUnsafe);
    } else {
      ASSERT_TRUE(rel) << rel.error().text();
      EXPECT_EQ(*rel, c.rel);
    }
    // The reader applies the same rules; a refused name creates nothing anywhere. The
    // empty name is refused earlier, for its length.
    if (c.name.empty()) continue;
    const std::string sub = "t" + std::to_string(n++);
    auto items = extract(archive({entry(2, c.name, 2, "hi")}), sub + "/out");
    if (!c.rel) {
      ASSERT_FALSE(items);
      EXPECT_EQ(items.error().text(), kUnsafe);
      EXPECT_EQ(names(sub), std::vector<std::string>{"out"});
      EXPECT_TRUE(names(sub + "/out").empty());
    } else {
      ASSERT_TRUE(items) << items.error().text();
      ASSERT_EQ(items->size(), 1u);
      EXPECT_EQ((*items)[0].rel, c.rel);
      EXPECT_EQ(readFile(sub + "/out/" + c.rel), "hi");
    }
  }
}

TEST_F(ArchiveStream, MalformedStreams) {
  struct Case {
    const char* name;
    Bytes stream;
    const char* text;  // expected error text
  };
  Bytes longName = entry(2, "x");
  putLE32(longName.data() + 1, 65536);
  Bytes noName = entry(2, "x");
  putLE32(noName.data() + 1, 0);
  Bytes badMagic = archive({});
  badMagic[5] = '2';
  const Case cases[] = {
      {"magic", badMagic, "bad archive"},
      {"name length 0", archive({noName}), "bad archive entry"},
      {"name length 65536", archive({longName}), "bad archive entry"},
      {"negative size", archive({entry(2, "x", -1)}), "bad archive entry"},
      {"negative directory size", archive({entry(1, "d", -1)}), "bad archive entry"},
      {"type 3", archive({entry(3, "x")}), "bad archive entry"},
      {"type 3 with unsafe name", archive({entry(3, "../x")}), kUnsafe},
      {"byte after end marker", [] { Bytes s = archive({entry(2, "f", 1, "1")}); s.push_back(0); return s; }(),
       "恢复数据格式无效。"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto items = extract(c.stream, "m" + std::to_string(n++));
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error().text(), c.text);
  }
  // What came before the extra byte was restored all the same.
  EXPECT_EQ(readFile("m7/f"), "1");
}

TEST_F(ArchiveStream, EndsOfTheSource) {
  // Magic and end marker only: nothing restored.
  auto empty = extract(archive({}), "e");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto noEnd = extract(archive({entry(1, "d")}, false), "n");
  ASSERT_FALSE(noEnd);
  EXPECT_EQ(noEnd.error().kind(), ErrorKind::EndOfStream);

  Bytes cut = archive({entry(2, "f", 10, "12345")}, false);
  auto shortContent = extract(cut, "c");
  ASSERT_FALSE(shortContent);
  EXPECT_EQ(shortContent.error().kind(), ErrorKind::UnexpectedEnd);

  cut.resize(6 + 12);  // inside the entry header
  auto shortHeader = extract(cut, "h");
  ASSERT_FALSE(shortHeader);
  EXPECT_EQ(shortHeader.error().kind(), ErrorKind::UnexpectedEnd);
}

TEST_F(ArchiveStream, ExistingNamesAreNeverOverwritten) {
  struct Case {
    const char* name;
    std::vector<Bytes> entries;
    bool ok;
  };
  const Case cases[] = {
      {"file over file", {entry(2, "f", 1, "x"), entry(2, "f", 1, "y")}, false},
      {"file over directory", {entry(1, "d"), entry(2, "d", 1, "y")}, false},
      {"directory over file", {entry(2, "f", 1, "x"), entry(1, "f")}, false},
      {"directory over directory", {entry(1, "d"), entry(1, "d"), entry(2, "d/f", 1, "z")}, true},
      {"file without its directory entry", {entry(2, "p/q/f", 1, "z")}, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sub = "x" + std::to_string(n++);
    auto items = extract(archive(c.entries), sub);
    EXPECT_EQ(items.has_value(), c.ok);
    if (items) {
      EXPECT_EQ(items->size(), c.entries.size());
    }
  }
  EXPECT_EQ(readFile("x0/f"), "x");  // the first file keeps its content
  EXPECT_EQ(readFile("x4/p/q/f"), "z");

  // A file that is already in the target before the restore starts.
  ASSERT_TRUE(fs::makeDirs(at("pre"), 0700));
  writeFile("pre/f", "mine");
  auto items = extract(archive({entry(2, "f", 5, "yours")}), "pre");
  ASSERT_FALSE(items);
  EXPECT_EQ(items.error().kind(), ErrorKind::Exists);
  EXPECT_EQ(readFile("pre/f"), "mine");
}

TEST_F(ArchiveStream, FileChangedSinceTheWalkFailsTheWrite) {
  writeFile("a.txt", "hello");
  for (int64_t recorded : {int64_t{3}, int64_t{8}, int64_t{0}}) {  // grew, shrank, grew from empty
    SCOPED_TRACE("recorded size " + std::to_string(recorded));
    Item it = item("a.txt");
    it.info.size = recorded;
    MemorySink sink;
    Status st = writeArchiveStream(sink, {it}, fs::realFileSystem());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "文件在加密过程中被修改：a.txt");
    // Whatever reached the sink is not a stream any reader accepts.
    auto back = extract(sink.data, "r" + std::to_string(recorded));
    EXPECT_FALSE(back);
  }
}

TEST_F(ArchiveStream, NamesTheWriterRefuses) {
  MemorySink sink;
  struct Case {
    std::string rel;
    std::string text;
  };
  const Case cases[] = {
      {"", "文件路径过长，无法加密。"},
      {std::string(65536, 'a'), "文件路径过长，无法加密。"},
      // Names that would come back refused or as another path.
      {"c:", "文件名无法安全保存：c:"},
      {"c:/x", "文件名无法安全保存：c:/x"},
      {"a/../b", "文件名无法安全保存：a/../b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rel.substr(0, 20));
    Status st = writeArchiveHeader(sink, 1, c.rel, 0755, 0, 0);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), c.text);
  }
  EXPECT_TRUE(sink.data.empty());
  EXPECT_TRUE(writeArchiveHeader(sink, 1, std::string(65535, 'a'), 0755, 0, 0));
  EXPECT_EQ(sink.data.size(), 25u + 65535u);
}

TEST(ArchiveTimes, NanosecondConversions) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    fs::Timestamp t;
    int64_t ns;
  };
  const Case cases[] = {
      {{0, 0}, 0},
      {{1, 5}, 1000000005},
      {{-1, 999999999}, -1},
      {{-2, 500000000}, -1500000000},
      {{9223372036, 854775807}, kMax},
      {{-9223372037, 145224192}, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nanosFromTimestamp(c.t), c.ns) << c.t.sec;
    EXPECT_EQ(timestampFromNanos(c.ns), c.t) << c.ns;
  }
  // Beyond the signed 64-bit count: clamped, never wrapped around.
  EXPECT_EQ(nanosFromTimestamp({9223372036, 854775808}), kMax);
  EXPECT_EQ(nanosFromTimestamp({kMax, 0}), kMax);
  EXPECT_EQ(nanosFromTimestamp({-9223372037, 145224191}), kMin);
  EXPECT_EQ(nanosFromTimestamp({kMin, 0}), kMin);
}

TEST_F(ArchiveStream, RoundTripOfATree) {
  // Files that cross the copy buffer, an empty one, a read-only one, nested and empty
  // directories, a non-ASCII name.
  Bytes big(3 * 1048576 / 2 + 7);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
  ASSERT_TRUE(fs::makeDirs(at("src/docs/deep"), 0755));
  ASSERT_TRUE(fs::makeDirs(at("src/empty"), 0755));
  writeFile("src/big.bin", asText(big));
  writeFile("src/empty.txt", "");
  writeFile("src/readonly.txt", "keep", 0444);
  writeFile("src/docs/deep/报告.txt", "年度");
  const fs::Timestamp times[] = {{1700000000, 123456700}, {-86400 * 365, 100}, {0, 0},
                                 {4102444800, 999999900}};
  const char* rels[] = {"big.bin", "empty.txt", "readonly.txt", "docs/deep/报告.txt", "empty"};
  for (size_t i = 0; i < std::size(rels); ++i) {
    ASSERT_TRUE(fs::setTimes(at(std::string("src/") + rels[i]), times[i % std::size(times)]));
  }
  const char* order[] = {"big.bin", "docs", "docs/deep", "docs/deep/报告.txt", "empty", "empty.txt",
                         "readonly.txt"};
  std::vector<Item> items;
  for (const char* rel : order) {
    Item it = item(std::string("src/") + rel);
    it.root = std::make_shared<const std::string>(at("src"));
    it.rel = rel;
    items.push_back(it);
  }

  MemorySink sink;
  ASSERT_TRUE(writeArchiveStream(sink, items, fs::realFileSystem()));
  auto restored = extract(sink.data, "dst");
  ASSERT_TRUE(restored) << restored.error().text();
  ASSERT_EQ(restored->size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].rel);
    const RestoreItem& r = (*restored)[i];
    EXPECT_EQ(r.rel, items[i].rel);
    EXPECT_EQ(r.mode, items[i].info.mode);
    EXPECT_EQ(r.isDir, items[i].isDir);
    EXPECT_EQ(r.modTime, nanosFromTimestamp(items[i].info.mtime));
    auto info = fs::lstat(at("dst/" + items[i].rel));
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ(info->isDir, items[i].isDir);
    if (items[i].isDir) continue;
    EXPECT_EQ(info->mode & fs::kPermMask, items[i].info.mode & fs::kPermMask);
    EXPECT_EQ(info->mtime, items[i].info.mtime);
    EXPECT_EQ(readFile("dst/" + items[i].rel), readFile("src/" + items[i].rel));
  }
  // A directory that received no files keeps its own time.
  EXPECT_EQ(fs::lstat(at("dst/empty"))->mtime, items[4].info.mtime);
  EXPECT_EQ(fs::lstat(at("dst/readonly.txt"))->mode & fs::kOwnerWrite, 0u);
}

// A file whose name holds thousands of path elements, with no directory entries before
// it: its parents are created one after another, never by a recursion as deep as the name
// (about 10 KB of such a name overflowed the stack on Windows). The system may refuse a
// path that long, but nothing crashes and nothing lands outside the target. Wine resolves
// every element of every path it is given again, which makes thousands of levels take
// many minutes there, so under Windows the name stays short.
TEST_F(ArchiveStream, DeepNameWithoutDirectoryEntries) {
  const size_t length = path::separator() == '\\' ? 1'000 : 65'535;
  std::string name;
  while (name.size() + 3 <= length) name += "d/";
  name += "f";
  auto items = extract(archive({entry(2, name, 1, "x")}));
  if (items) {
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(readFile("out/" + name), "x");
  } else {
    EXPECT_TRUE(items.error().isFileSystem()) << items.error().text();
  }
  EXPECT_EQ(names(""), std::vector<std::string>{"out"});
}

#ifndef _WIN32
// A directory stored without owner write still receives its contents: it is created open
// enough to be filled, and its stored bits are left to the caller.
TEST_F(ArchiveStream, ReadOnlyDirectoryIsStillFilled) {
  auto items = extract(archive({entry(1, "ro", 0, {}, 0x80000000u | 0555),
                                entry(1, "ro/sub", 0, {}, 0x80000000u | 0500),
                                entry(2, "ro/sub/f", 1, "x")}),
                       "dst");
  ASSERT_TRUE(items) << items.error().text();
  EXPECT_EQ(readFile("dst/ro/sub/f"), "x");
  EXPECT_EQ((*items)[0].mode, 0x80000000u | 0555);
  EXPECT_EQ(fs::lstat(at("dst/ro"))->mode & 0700, 0700u);
  EXPECT_EQ(fs::lstat(at("dst/ro/sub"))->mode & 0700, 0700u);
}
#endif

}  // namespace
}  // namespace zv
