/*
 * Tests the ZIP reader against committed fixture archives and damaged copies of them. For each
 * entry it checks the name, directory flag, permission bits, modification time, method and size,
 * and compares the content read at several step sizes against contents regenerated in code.
 * Further tests cover close-time verification of partly read entries, two entries read
 * interleaved, and end-record discovery behind comments and trailing bytes. `ZipDamage` patches
 * single fields of the end record, central directory headers or local headers at their standard
 * offsets, writes each copy to its own file and reopens it. Failures must carry the Format kind
 * and an exact message, raised either by `open` or while the entry is read.
 */
#include "vault/zip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace zv {
namespace {

namespace stdfs = std::filesystem;

// The fixtures come from Python's zipfile and Info-ZIP zip (tests/fixtures/zip/
// make_fixtures.py); the Windows build runs under Wine and cannot start those writers, so
// both builds read the committed files.
std::string fixture(const std::string& name) {
  // `ZV_TEST_FIXTURES` is supplied by the build as the fixture root directory.
  return std::string(ZV_TEST_FIXTURES) + "/zip/" + name;
}

Bytes readFile(const std::string& path) {
  // `u8path` lets a UTF-8 path open correctly on Windows. A missing file yields empty bytes, which
  // the callers' size assertion then catches.
  std::ifstream in(stdfs::u8path(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The long contents, computed as make_fixtures.py computes them.
Bytes lines() {
  std::string s;
  char buf[16];
  for (int i = 0; i < 10000; ++i) {
    // Each line is "line NNNNN\n", 11 bytes, so 10000 lines make 110000 bytes. The 16-byte buffer
    // has room for the terminator.
    std::snprintf(buf, sizeof buf, "line %05d\n", i);
    s += buf;
  }
  return Bytes(s.begin(), s.end());
}

Bytes lcgBytes(size_t n) {
  Bytes out(n);
  uint64_t x = 1;
  for (auto& b : out) {
    // Keeps the state below 2^31 and emits bits 16 to 23. From x=1 the state becomes 1103527590,
    // which shifts to 16838 and gives a first byte of 198.
    x = (x * 1103515245 + 12345) % (uint64_t{1} << 31);
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Returns the first entry with that exact name, or nullptr. Callers that dereference it assume the
// name is present.
const ZipEntry* find(const ZipArchive& zip, std::string_view name) {
  for (const ZipEntry& e : zip.entries()) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Everything the entry's source yields, read `step` bytes at a time.
Result<Bytes> readEntry(ZipArchive& zip, const ZipEntry& e, size_t step) {
  // Opening can already fail, for example on a checksum check of an empty entry. That failure is
  // returned like a read failure.
  ZV_ASSIGN_OR_RETURN(std::unique_ptr<ByteSource> src, zip.openEntry(e));
  Bytes out;
  Bytes buf(step);
  for (;;) {
    auto r = src->read(buf.data(), buf.size());
    if (!r) {
      // EndOfStream is the normal finish and returns all bytes read. Any other error, including a
      // checksum or size verdict raised at the end, replaces the content.
      if (r.error().is(ErrorKind::EndOfStream)) return out;
      return r.error();
    }
    out.insert(out.end(), buf.begin(), buf.begin() + *r);
  }
}

constexpr int64_t kDosWhen = 1577934246;  // 2020-01-02 03:04:06, the MS-DOS fields read as UTC

// `perm` holds permission bits only. `modTime` is in Unix seconds. `method` is the ZIP method
// number: 0 for stored, 8 for deflate.
struct Expected {
  const char* archive;
  const char* name;
  bool isDir;
  uint32_t perm;
  int64_t modTime;
  uint16_t method;
  std::function<Bytes()> content;
};

// Every entry of every fixture, in directory order.
const std::vector<Expected>& expectedEntries() {
  // Built once. Within each archive the order must match the archive's own directory order,
  // because the test pairs expected and read entries by index.
  static const std::vector<Expected> all = {
      {"py_basic.zip", "stored.txt", false, 0644, kDosWhen, 0, [] { return text("stored content\n"); }},
      {"py_basic.zip", "empty.txt", false, 0644, kDosWhen, 0, [] { return Bytes{}; }},
      {"py_basic.zip", "empty_deflated.txt", false, 0644, kDosWhen, 8, [] { return Bytes{}; }},
      {"py_basic.zip", "lines.txt", false, 0644, 1640995198, 8, lines},
      {"py_basic.zip", "random.bin", false, 0600, kDosWhen, 8, [] { return lcgBytes(100000); }},
      // Python sets the UTF-8 flag for these names.
      {"py_basic.zip", "文件夹/", true, 0755, kDosWhen, 8, [] { return Bytes{}; }},
      {"py_basic.zip", "文件夹/中文名.txt", false, 0444, kDosWhen, 8, [] { return text("你好\n"); }},
      // Made on DOS: only the read-only attribute counts.
      {"py_basic.zip", "dos_ro.txt", false, 0444, kDosWhen, 8, [] { return text("read-only\n"); }},
      {"py_basic.zip", "dos_rw.txt", false, 0644, kDosWhen, 8, [] { return text("writable\n"); }},
      {"py_basic.zip", "dosdir/", true, 0755, kDosWhen, 8, [] { return Bytes{}; }},
      // Made on Unix without permission bits: the defaults.
      {"py_basic.zip", "unix_nomode.txt", false, 0644, kDosWhen, 8, [] { return text("no mode\n"); }},

      {"py_descriptor.zip", "described.txt", false, 0644, kDosWhen, 8, lines},
      {"py_descriptor.zip", "described_stored.txt", false, 0644, kDosWhen, 0,
       [] { return text("stored after a descriptor\n"); }},

      // Sizes and offsets only in ZIP64 fields, the end records saturated.
      {"py_zip64.zip", "a.txt", false, 0644, kDosWhen, 8, [] { return text("first zip64 entry\n"); }},
      {"py_zip64.zip", "b.txt", false, 0644, kDosWhen, 0, [] { return text("second zip64 entry\n"); }},
      {"py_zip64.zip", "c.txt", false, 0644, kDosWhen, 8, lines},

      {"py_extra_fields.zip", "café.txt", false, 0644, kDosWhen, 8, [] { return text("cafe.txt\n"); }},
      {"py_extra_fields.zip", "renamed.txt", false, 0644, kDosWhen, 8, [] { return text("renamed.txt\n"); }},
      {"py_extra_fields.zip", "late.txt", false, 0644, 0x90000000, 8, [] { return text("late.txt\n"); }},
      {"py_extra_fields.zip", "no_mtime.txt", false, 0644, kDosWhen, 8, [] { return text("no_mtime.txt\n"); }},

      // Info-ZIP wrote its MS-DOS fields in UTC+8; the extended timestamps hold the true
      // times. The UTF-8 name carries no flag, the code page 437 name is converted.
      {"iz_unix.zip", "d/", true, 0755, 1600000000, 0, [] { return Bytes{}; }},
      {"iz_unix.zip", "d/ro.txt", false, 0444, 1600000123, 0, [] { return text("read only\n"); }},
      {"iz_unix.zip", "d/run.sh", false, 0755, 1700000001, 0, [] { return text("#!/bin/sh\necho hi\n"); }},
      {"iz_unix.zip", "d/中文.txt", false, 0644, 1500000000, 8, lines},
      {"iz_unix.zip", "d/café.txt", false, 0644, 1500000000, 0, [] { return text("dos name\n"); }},
  };
  return all;
}

TEST(ZipReader, ReadsEntriesOfIndependentWriters) {
  for (const char* archive : {"py_basic.zip", "py_descriptor.zip", "py_zip64.zip", "py_extra_fields.zip",
                              "iz_unix.zip"}) {
    SCOPED_TRACE(archive);
    auto zip = ZipArchive::open(fixture(archive), fs::realFileSystem());
    ASSERT_TRUE(zip) << zip.error().text();
    std::vector<const Expected*> want;
    for (const Expected& x : expectedEntries()) {
      if (std::string_view(x.archive) == archive) want.push_back(&x);
    }
    // Equal counts guard the index pairing below. An extra or missing entry fails here instead of
    // shifting every comparison.
    ASSERT_EQ(zip->entries().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const Expected& x = *want[i];
      const ZipEntry& e = zip->entries()[i];
      SCOPED_TRACE(x.name);
      EXPECT_EQ(e.name, x.name);
      EXPECT_EQ(e.isDir, x.isDir);
      EXPECT_EQ(e.perm, x.perm);
      // Fixture times are whole seconds, so the nanosecond part must be zero.
      EXPECT_EQ(e.modTime, (fs::Timestamp{x.modTime, 0}));
      EXPECT_EQ(e.method, x.method);
      const Bytes content = x.content();
      EXPECT_EQ(e.uncompressedSize, content.size());
      // Read sizes around the 64 KiB buffers and far below them.
      for (size_t step : {size_t{1}, size_t{7}, size_t{4096}, size_t{65536}, size_t{1} << 20}) {
        // The 110000-byte and 100000-byte contents would take that many one-byte reads, so only
        // the small entries are read byte by byte.
        if (step == 1 && content.size() > 20000) continue;  // byte by byte only where cheap
        auto got = readEntry(*zip, e, step);
        ASSERT_TRUE(got) << "step " << step << ": " << got.error().text();
        EXPECT_TRUE(*got == content) << "step " << step;
      }
    }
  }
}

TEST(ZipReader, StreamedFromAPipeWithZip64DataDescriptor) {
  auto zip = ZipArchive::open(fixture("iz_stream.zip"), fs::realFileSystem());
  ASSERT_TRUE(zip) << zip.error().text();
  ASSERT_EQ(zip->entries().size(), 1u);
  const ZipEntry& e = zip->entries()[0];
  EXPECT_EQ(e.name, "-");
  // The entry carries the mode of its input source rather than the 0644 file default.
  EXPECT_EQ(e.perm, 0600u);  // the mode of the pipe zip read from
  auto got = readEntry(*zip, e, 4096);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_TRUE(*got == text("from standard input\n"));
}

// Closing an entry's data says whether it was verified: data read to its end closes
// cleanly, data left before its end (whose checksum was never compared) does not.
TEST(ZipReader, ClosingEntryDataReportsWhetherItWasVerified) {
  struct Case {
    const char* entry;
    // The sentinel never stops the loop by count, so it reads until the first error, normally
    // EndOfStream.
    size_t readBytes;  // SIZE_MAX: to the end
    const char* closeError;  // nullptr: none
  };
  const std::vector<Case> cases = {
      {"random.bin", SIZE_MAX, nullptr},
      {"stored.txt", SIZE_MAX, nullptr},
      {"random.bin", 1000, "zip: entry closed before the end of its data"},
      {"stored.txt", 0, "zip: entry closed before the end of its data"},
  };
  auto zip = ZipArchive::open(fixture("py_basic.zip"), fs::realFileSystem());
  ASSERT_TRUE(zip) << zip.error().text();
  for (const Case& c : cases) {
    auto src = zip->openEntry(*find(*zip, c.entry));
    ASSERT_TRUE(src) << c.entry;
    Bytes buf(1000);
    // A count of 0 skips reading entirely, so `close` sees an unverified entry at its very start.
    for (size_t done = 0; done < c.readBytes;) {
      auto r = (*src)->read(buf.data(), std::min(buf.size(), c.readBytes - done));
      if (!r) break;
      done += *r;
    }
    // Close is the only place a partly read entry can report that its checksum was never checked.
    Status closed = (*src)->close();
    if (c.closeError) {
      ASSERT_FALSE(closed) << c.entry;
      EXPECT_EQ(closed.error().text(), c.closeError) << c.entry;
    } else {
      EXPECT_TRUE(closed) << c.entry << ": " << closed.error().text();
    }
  }
}

TEST(ZipReader, EntriesOpenAtTheSameTimeReadIndependently) {
  auto zip = ZipArchive::open(fixture("py_basic.zip"), fs::realFileSystem());
  ASSERT_TRUE(zip) << zip.error().text();
  // Opens both entries before reading either, so any position shared through the archive's single
  // file would mix their bytes.
  auto a = zip->openEntry(*find(*zip, "lines.txt"));
  auto b = zip->openEntry(*find(*zip, "random.bin"));
  ASSERT_TRUE(a && b);
  Bytes gotA, gotB;
  uint8_t buf[3000];
  bool doneA = false, doneB = false;
  while (!doneA || !doneB) {
    // `std::tie` yields references, so setting `done` and appending to `got` update the outer
    // variables, not copies.
    for (auto [src, got, done] : {std::tie(*a, gotA, doneA), std::tie(*b, gotB, doneB)}) {
      if (done) continue;
      auto r = src->read(buf, sizeof buf);
      if (!r) {
        ASSERT_TRUE(r.error().is(ErrorKind::EndOfStream)) << r.error().text();
        done = true;
      } else {
        got.insert(got.end(), buf, buf + *r);
      }
    }
  }
  EXPECT_TRUE(gotA == lines());
  EXPECT_TRUE(gotB == lcgBytes(100000));
}

// A temporary directory for damaged copies of the fixtures.
class ZipDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps concurrent or leftover runs from sharing a directory. `TearDown`
    // removes the directory with every case file in it.
    dir_ = stdfs::temp_directory_path() / ("zv-zip-test-" + std::to_string(std::random_device{}()));
    stdfs::create_directories(dir_);
  }
  void TearDown() override { stdfs::remove_all(dir_); }

  std::string write(const Bytes& data) {
    // Each call writes a new numbered file, so every damage case opens its own copy.
    const std::string path = (dir_ / ("case" + std::to_string(n_++) + ".zip")).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The stream is flushed and closed when `out` goes out of scope at return, before the caller
    // opens the path.
    return path;
  }

  stdfs::path dir_;
  int n_ = 0;
};

// Little-endian, as ZIP fields are stored.
void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, static_cast<uint16_t>(v));
  put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
uint32_t get32(const Bytes& b, size_t at) {
  // The top byte is cast first, so shifting it by 24 does not overflow a signed int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

size_t endRecord(const Bytes& b) {
  // Scans backward from the last position a 22-byte end-of-central-directory record can start at,
  // and returns the last occurrence of its signature.
  for (size_t i = b.size() - 22;; --i) {
    if (get32(b, i) == 0x06054b50) return i;
  }
}

// The central directory header of the named entry.
size_t central(const Bytes& b, std::string_view name) {
  // The end record's field at +16 is the directory's start offset. Each central header is 46 fixed
  // bytes followed by the name, extra field and comment, whose lengths are at +28, +30 and +32.
  for (size_t i = get32(b, endRecord(b) + 16); i + 46 < b.size();) {
    const size_t nameLen = b[i + 28] | b[i + 29] << 8;
    if (std::string_view(reinterpret_cast<const char*>(&b[i + 46]), nameLen) == name) return i;
    i += 46 + nameLen + (b[i + 30] | b[i + 31] << 8) + (b[i + 32] | b[i + 33] << 8);
  }
  ADD_FAILURE() << "no entry " << name;
  return 0;
}

// The central header's field at +42 holds the offset of the entry's local header.
size_t local(const Bytes& b, std::string_view name) { return get32(b, central(b, name) + 42); }

struct Damage {
  const char* what;
  std::function<void(Bytes&)> apply;
  // `error` is the exact text expected, either from `open` or from reading `entry` to its end.
  const char* entry;  // read after a successful open; nullptr: the open itself must fail
  const char* error;
};

TEST_F(ZipDamage, DamagedArchivesGiveFormatErrors) {
  const Bytes basic = readFile(fixture("py_basic.zip"));
  ASSERT_GT(basic.size(), 1000u);
  // Central header offsets used below: +8 flags (bit 0 marks encryption), +10 method, +16 CRC-32,
  // +20 compressed size, +24 uncompressed size. Local data starts at +30 plus the name length, so
  // +30+10 is the first data byte of "stored.txt".
  const Damage cases[] = {
      {"empty file", [](Bytes& b) { b.clear(); }, nullptr, "zip: not a valid zip file"},
      {"garbage", [](Bytes& b) { std::fill(b.begin(), b.end(), 0xA5); }, nullptr,
       "zip: not a valid zip file"},
      {"first half", [](Bytes& b) { b.resize(b.size() / 2); }, nullptr, "zip: not a valid zip file"},
      {"last byte cut", [](Bytes& b) { b.pop_back(); }, nullptr, "zip: not a valid zip file"},
      {"end record too far from the end",
       [](Bytes& b) { b.insert(b.end(), 65536, 0); }, nullptr, "zip: not a valid zip file"},
      {"directory offset one off", [](Bytes& b) { put32(b, endRecord(b) + 16, get32(b, endRecord(b) + 16) + 1); },
       nullptr, "zip: bad central directory"},
      {"directory past the end", [](Bytes& b) { put32(b, endRecord(b) + 16, 0x7FFFFFF0); }, nullptr,
       "zip: bad central directory"},
      {"more entries than the directory holds",
       [](Bytes& b) { put16(b, endRecord(b) + 8, 60000), put16(b, endRecord(b) + 10, 60000); }, nullptr,
       "zip: bad central directory"},
      {"ZIP64 size without ZIP64 field", [](Bytes& b) { put32(b, central(b, "stored.txt") + 24, 0xFFFFFFFF); },
       nullptr, "zip: bad central directory"},
      {"bzip2", [](Bytes& b) { put16(b, central(b, "lines.txt") + 10, 12); }, nullptr,
       "zip: unsupported compression method"},
      {"encrypted", [](Bytes& b) { b[central(b, "lines.txt") + 8] |= 1; }, nullptr,
       "zip: encrypted entries are not supported"},
      {"name with NUL", [](Bytes& b) { b[central(b, "stored.txt") + 46 + 3] = 0; }, nullptr,
       "zip: bad file name"},
      {"local header offset past the end", [](Bytes& b) { put32(b, central(b, "stored.txt") + 42, 0x7FFFFFF0); },
       nullptr, "zip: bad local file header"},
      {"local header offset into data", [](Bytes& b) { put32(b, central(b, "stored.txt") + 42, 5); },
       "stored.txt", "zip: bad local file header"},
      {"flipped stored byte", [](Bytes& b) { b[local(b, "stored.txt") + 30 + 10] ^= 1; }, "stored.txt",
       "zip: checksum mismatch"},
      {"wrong checksum", [](Bytes& b) { b[central(b, "random.bin") + 16] ^= 1; }, "random.bin",
       "zip: checksum mismatch"},
      // Nothing to read, and still checked when opened.
      {"wrong checksum of an empty entry", [](Bytes& b) { b[central(b, "empty_deflated.txt") + 16] ^= 1; },
       "empty_deflated.txt", "zip: checksum mismatch"},
      {"empty entry whose stream has data",
       [](Bytes& b) { put32(b, central(b, "dos_rw.txt") + 24, 0); }, "dos_rw.txt",
       "zip: entry is larger than its declared size"},
      // A bomb: the stream goes on past its declared size and is stopped right there.
      {"inflates past its size", [](Bytes& b) { put32(b, central(b, "lines.txt") + 24, 1000); }, "lines.txt",
       "zip: entry is larger than its declared size"},
      {"claims 4 GiB", [](Bytes& b) { put32(b, central(b, "lines.txt") + 24, 0xFFFFFFFE); }, "lines.txt",
       "zip: entry is shorter than its declared size"},
      {"compressed data cut short", [](Bytes& b) { put32(b, central(b, "lines.txt") + 20, 5000); }, "lines.txt",
       "zip: truncated compressed data"},
      {"corrupt deflate data", [](Bytes& b) { b[local(b, "lines.txt") + 30 + 9] = 0xFF; }, "lines.txt",
       "zip: corrupt compressed data"},
      {"stored sizes differ", [](Bytes& b) { put32(b, central(b, "stored.txt") + 24, 14); }, nullptr,
       "zip: bad stored entry size"},
      {"data past the end of the file",
       [](Bytes& b) { put32(b, central(b, "stored.txt") + 20, 0x10000), put32(b, central(b, "stored.txt") + 24, 0x10000),
                      put16(b, local(b, "stored.txt") + 28, 0xFFFF); },
       "stored.txt", "zip: entry data lies outside the file"},
  };
  // Every case patches a fresh copy of the untouched fixture.
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data = basic;
    c.apply(data);
    auto zip = ZipArchive::open(write(data), fs::realFileSystem());
    // A null entry means the damage must already be caught while the directory is read.
    if (!c.entry) {
      ASSERT_FALSE(zip);
      EXPECT_EQ(zip.error().text(), c.error);
      EXPECT_TRUE(zip.error().is(ErrorKind::Format));
      continue;
    }
    ASSERT_TRUE(zip) << zip.error().text();
    const ZipEntry* e = find(*zip, c.entry);
    ASSERT_NE(e, nullptr);
    auto got = readEntry(*zip, *e, 65536);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), c.error);
    EXPECT_TRUE(got.error().is(ErrorKind::Format));
  }
}

// An entry cut short must fail even for a caller that stops after the declared size.
TEST_F(ZipDamage, LastBytesComeWithTheChecksumVerdict) {
  // Flips one bit of the stored CRC-32 so the data is intact but the checksum no longer matches.
  Bytes data = readFile(fixture("py_basic.zip"));
  data[central(data, "lines.txt") + 16] ^= 1;
  auto zip = ZipArchive::open(write(data), fs::realFileSystem());
  ASSERT_TRUE(zip) << zip.error().text();
  const ZipEntry& e = *find(*zip, "lines.txt");
  auto src = zip->openEntry(e);
  ASSERT_TRUE(src);
  MemorySink sink;
  Bytes buf(8192);
  // Reads exactly the declared size and no further. The mismatch must therefore surface with the
  // last bytes, not only on a later read that reports the end.
  Status s = copyExactly(**src, sink, e.uncompressedSize, buf);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text(), "zip: checksum mismatch");
}

TEST_F(ZipDamage, EndRecordFoundBehindCommentsAndTrailingBytes) {
  const Bytes base = readFile(fixture("py_descriptor.zip"));
  const size_t end = endRecord(base);
  // A 22-byte block that starts with the end-record signature and is otherwise zero. It is placed
  // inside the comment so that a first signature match from either end is not enough.
  Bytes fake = {0x50, 0x4b, 0x05, 0x06};  // a signature inside the comment
  fake.resize(22, 0);
  struct Variant {
    const char* what;
    Bytes tail;
    uint16_t commentLen;
  } variants[] = {
      {"longest comment with a false record inside",
       [&] { Bytes t(65535, 'c'); std::copy(fake.begin(), fake.end(), t.begin() + 100); return t; }(), 65535},
      {"bytes after the comment", Bytes(300, 'x'), 0},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    Bytes data = base;
    // The end record's +20 field is the comment length. The first variant uses the largest comment
    // a 16-bit length allows. The second declares none but still appends 300 bytes.
    put16(data, end + 20, v.commentLen);
    data.insert(data.end(), v.tail.begin(), v.tail.end());
    auto zip = ZipArchive::open(write(data), fs::realFileSystem());
    ASSERT_TRUE(zip) << zip.error().text();
    // The real record is found, so both entries are listed and the second one reads back intact.
    ASSERT_EQ(zip->entries().size(), 2u);
    auto got = readEntry(*zip, zip->entries()[1], 4096);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_TRUE(*got == text("stored after a descriptor\n"));
  }
}

TEST(ZipReader, MissingFileKeepsTheSystemError) {
  auto zip = ZipArchive::open(fixture("no-such.zip"), fs::realFileSystem());
  ASSERT_FALSE(zip);
  // A missing file must keep the NotFound kind rather than being reported as a format error.
  EXPECT_TRUE(zip.error().is(ErrorKind::NotFound)) << zip.error().text();
}

}  // namespace
}  // namespace zv
