#include "vault/vault_open.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "base/endian.h"
#include "base/paths.h"
#include "crypto/random.h"
#include "platform/fs.h"
#include "vault/vault_legacy.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

// The legacy vaults come from an independent writer, tests/fixtures/legacy/make_legacy.py
// (Python's cryptography and zipfile); the program never writes these versions. The
// Windows build runs under Wine and cannot start that writer, so both read the committed
// files. Passwords and contents as in the script.
std::string fixture(const std::string& name) {
  return std::string(ZV_TEST_FIXTURES) + "/legacy/" + name;
}
const std::string kV1Password = "legacy-one";
const std::string kV2Password = "zweites Passwort \xe5\xaf\x86\xe7\xa0\x81";

constexpr uint32_t kModeDir = 0x80000000u;
struct Expected {
  std::string rel;
  uint32_t mode;
  int64_t modTime;
  std::optional<std::string> content;  // none for a directory
};
std::string bytes256x3() {
  std::string s;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s;
}
const std::vector<Expected> kContent = {
    {"docs", kModeDir | 0755, 1'600'000'000'123'456'789, std::nullopt},
    {"docs/a.txt", 0644, 1'600'000'001'000'000'000, "hello legacy\n"},
    {"empty", 0444, -1'500'000'000, ""},
    {"deep/er/c.bin", 0600, 1'700'000'000'000'000'001, bytes256x3()},
};

using testing::TempDir;

Bytes readFile(const std::string& p) {
  auto b = fs::readWholeFile(p);
  EXPECT_TRUE(b) << p << ": " << b.error().text();
  return b ? *b : Bytes{};
}

void writeFile(const std::string& p, ByteView content) {
  auto f = fs::createTruncate(p, 0644);
  ASSERT_TRUE(f) << f.error().text();
  ASSERT_TRUE(f->write(content));
  ASSERT_TRUE(f->close());
}

void expectError(const Status& got, ErrorKind kind, const char* text) {
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), kind) << got.error().text();
  if (text) {
    EXPECT_EQ(got.error().text(), text);
  }
}
template <typename T>
void expectError(const Result<T>& got, ErrorKind kind, const char* text) {
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), kind) << got.error().text();
  if (text) {
    EXPECT_EQ(got.error().text(), text);
  }
}

TEST(VaultOpen, Version2FromTheIndependentWriterRestores) {
  // v2.vault spreads its archive over 7-byte chunks; v2_count0 stores an iteration count
  // of 0 (its key was derived with 1); v2_limit_max has the largest chunk limit.
  for (const auto& [name, entries] :
       std::vector<std::pair<std::string, size_t>>{{"v2.vault", 4}, {"v2_count0.vault", 2},
                                                   {"v2_limit_max.vault", 2}}) {
    SCOPED_TRACE(name);
    TempDir into;
    auto got = decryptArchiveToDir(fixture(name), into.path(), kV2Password, false, fs::realFileSystem());
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_EQ(got->size(), entries);
    for (size_t i = 0; i < entries; ++i) {
      const Expected& want = kContent[i];
      EXPECT_EQ((*got)[i].rel, want.rel);
      EXPECT_EQ((*got)[i].mode, want.mode);
      EXPECT_EQ((*got)[i].modTime, want.modTime);
      EXPECT_EQ((*got)[i].isDir, !want.content);
      if (want.content) {
        const Bytes data = readFile(into / path::fromSlash(want.rel));
        EXPECT_EQ(std::string(data.begin(), data.end()), *want.content);
      }
    }
  }
}

TEST(VaultOpen, Version2Failures) {
  const Bytes v2 = readFile(fixture("v2.vault"));
  ASSERT_GT(v2.size(), 100u);
  auto patched = [&](size_t at, uint32_t value) {
    Bytes b = v2;
    putLE32(b.data() + at, value);
    return b;
  };
  auto withPrefix = [&](const char* prefix, size_t size) {
    Bytes b(v2.begin(), v2.begin() + size);
    std::memcpy(b.data(), prefix, std::min<size_t>(5, size));
    return b;
  };
  Bytes tamperedChunk = v2;
  tamperedChunk[60] ^= 1;
  Bytes formatByte = v2;
  formatByte[5] = 2;

  struct Case {
    const char* name;
    Bytes file;
    ErrorKind kind;
    const char* text;
    std::string credential = kV2Password;
    bool isRecovery = false;
  };
  const std::vector<Case> cases = {
      // The password is checked only by the first chunk: a wrong one and an altered chunk
      // are the same failure of the stream.
      {"wrong password", v2, ErrorKind::Authentication, nullptr, "wrong"},
      {"altered chunk", tamperedChunk, ErrorKind::Authentication, nullptr},
      {"chunk limit 67108865", patched(38, 67108865), ErrorKind::Format, "bad chunk size"},
      {"chunk limit 0", patched(38, 0), ErrorKind::Format, "bad chunk size"},
      // The limit is judged before the count, and so before any derivation.
      {"chunk limit 67108865 before the count",
       [&] {
         Bytes b = patched(38, 67108865);
         putLE32(b.data() + 6, 0xFFFFFFFF);
         return b;
       }(),
       ErrorKind::Format, "bad chunk size"},
      {"count 10000001", patched(6, 10000001), ErrorKind::Format, "bad vault"},
      {"format byte 2", formatByte, ErrorKind::Format, "bad vault"},
      {"version 4, 42 bytes", withPrefix("ZVGO4", 42), ErrorKind::Format, "bad vault"},
      {"version 4, 41 bytes", withPrefix("ZVGO4", 41), ErrorKind::UnexpectedEnd, nullptr},
      {"version 1 header", readFile(fixture("v1.vault")), ErrorKind::Format, "bad vault"},
      {"not a vault", withPrefix("PK\x03\x04\x14", 200), ErrorKind::Format, "bad vault"},
      {"recovery", v2, ErrorKind::Format, "bad vault", "secret", true},
      // Refused after the first five bytes, before the 42-byte header would be read.
      {"recovery, five bytes", withPrefix("ZVGO2", 5), ErrorKind::Format, "bad vault", "secret", true},
      {"empty file", {}, ErrorKind::EndOfStream, nullptr},
      {"four bytes", withPrefix("ZVGO", 4), ErrorKind::UnexpectedEnd, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string into = dir / "into";
    ASSERT_TRUE(fs::makeDir(into, 0700));
    writeFile(dir / "vault", c.file);
    expectError(decryptArchiveToDir(dir / "vault", into, c.credential, c.isRecovery, fs::realFileSystem()), c.kind, c.text);
  }
  TempDir dir;
  expectError(decryptArchiveToDir(dir / "missing", dir.path(), kV2Password, false, fs::realFileSystem()),
              ErrorKind::NotFound, nullptr);
}

TEST(VaultOpen, Version1DecryptsToTheZipAndReplacesTheTarget) {
  TempDir dir;
  const std::string out = dir / "out.zip";
  writeFile(out, Bytes(5000, 'x'));  // longer than the ZIP: it must be truncated
  ASSERT_TRUE(decryptFile(fixture("v1.vault"), out, kV1Password, fs::realFileSystem()));
  EXPECT_EQ(readFile(out), readFile(fixture("v1.zip")));
}

TEST(VaultOpen, Version1Failures) {
  const Bytes v1 = readFile(fixture("v1.vault"));
  ASSERT_GT(v1.size(), 100u);
  Bytes formatByte = v1;
  formatByte[5] = 2;
  Bytes hugeCount = v1;
  putLE32(hugeCount.data() + 6, 10000001);
  Bytes tampered = v1;
  tampered.back() ^= 0x80;
  struct Case {
    const char* name;
    Bytes file;
    ErrorKind kind;
    const char* text;
    std::string password = kV1Password;
  };
  const std::vector<Case> cases = {
      // One tag seals everything: a wrong password and damage are the same failure.
      {"wrong password", v1, ErrorKind::WrongKey, nullptr, "wrong"},
      {"altered tag", tampered, ErrorKind::WrongKey, nullptr},
      {"38 bytes", Bytes(v1.begin(), v1.begin() + 38), ErrorKind::Format, "bad vault"},
      // One byte after the header is too short for a tag: the cipher refuses it.
      {"39 bytes", Bytes(v1.begin(), v1.begin() + 39), ErrorKind::WrongKey, nullptr},
      {"format byte 2", formatByte, ErrorKind::Format, "bad vault"},
      {"count 10000001", hugeCount, ErrorKind::Format, "bad vault"},
      {"version 2", readFile(fixture("v2.vault")), ErrorKind::Format, "bad vault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeFile(dir / "vault", c.file);
    expectError(decryptFile(dir / "vault", dir / "out.zip", c.password, fs::realFileSystem()), c.kind, c.text);
    // Nothing is written unless the whole ZIP authenticated.
    EXPECT_EQ(fs::lstat(dir / "out.zip").error().kind(), ErrorKind::NotFound);
  }
}

TEST(VaultOpen, Version1LargerThanCanBeOpenedIsRefusedUnread) {
  TempDir dir;
  const std::string vault = dir / "huge";
  writeFile(vault, ByteView(readFile(fixture("v1.vault"))).first(38));
  // Sparse: nothing of it is ever read.
  std::filesystem::resize_file(std::filesystem::u8path(vault), kV1HeaderSize + kMaxV1SealedSize + 1);
  expectError(decryptFile(vault, dir / "out.zip", kV1Password, fs::realFileSystem()), ErrorKind::Format, "bad vault");
}

TEST(VaultOpen, IsLegacyVaultLooksAtFiveBytesOnly) {
  TempDir dir;
  Bytes v1 = readFile(fixture("v1.vault"));
  Bytes otherFormat = v1;
  otherFormat[5] = 7;
  const std::vector<std::pair<Bytes, bool>> cases = {
      {v1, true},
      {otherFormat, true},
      {Bytes(v1.begin(), v1.begin() + 5), true},
      {Bytes(v1.begin(), v1.begin() + 4), false},
      {readFile(fixture("v2.vault")), false},
      {Bytes{'Z', 'V', 'G', 'O', '3', 0, 0, 0, 0}, false},
      {Bytes{}, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string p = dir / ("case" + std::to_string(i));
    writeFile(p, cases[i].first);
    EXPECT_EQ(isLegacyVault(p, fs::realFileSystem()), cases[i].second);
  }
  EXPECT_FALSE(isLegacyVault(dir / "missing", fs::realFileSystem()));
}

}  // namespace
}  // namespace zv
