/*
 * Tests the version-3 vault format end to end. The suite setup writes one sample folder into two
 * vaults under one password: A with a recovery wrap and B without. It also unwraps B's file key
 * once and shares everything through the static `sample` pointer that every test reads. Tests
 * slice a vault into its 5-byte magic, the little-endian 32-bit header length at offset 5 and the
 * JSON header text from offset 9. Many tests rewrite the header with `withHeader`, restore from
 * memory, and check either the restored tree item by item or an error kind, plus the exact text
 * where the vault code owns the wording. `SetUpTestSuite` must complete before any test body runs,
 * and `SetUp` stops a test when it did not.
 */
#include "vault/vault_v3.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>

#include "base/encoding.h"
#include "base/endian.h"
#include "base/paths.h"
#include "crypto/random.h"
#include "platform/fs.h"
#include "vault/chunk_stream.h"
#include "vault/vault_header.h"
#include "vault/vault_open.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

using nlohmann::ordered_json;

using testing::TempDir;

// An ASSERT inside this void helper returns only from the helper, not from the caller. A failed
// write in `SetUpTestSuite` therefore lets setup run on and fail later.
void writeFile(const std::string& p, std::string_view content) {
  auto f = fs::createExclusive(p, 0644);
  ASSERT_TRUE(f) << f.error().text();
  ASSERT_TRUE(f->write(asBytes(content)));
  ASSERT_TRUE(f->close());
}

// Uses EXPECT rather than ASSERT because it must return a value. On failure it returns empty
// bytes, so the caller's comparison also fails instead of reading garbage.
Bytes readFile(const std::string& p) {
  auto b = fs::readWholeFile(p);
  EXPECT_TRUE(b) << b.error().text();
  return b ? *b : Bytes{};
}

// Copies raw bytes, embedded NULs included, so binary contents such as `kBig` compare exactly
// against `kFiles`.
std::string textOf(const std::string& p) {
  Bytes b = readFile(p);
  return std::string(b.begin(), b.end());
}

// What the sample folder holds; the large file spans two chunks of the body.
const std::string kBig = [] {
  // The size is three bytes past one writer chunk, so the file's data cannot fit in a single chunk
  // of the body.
  std::string s(kWriterChunkSize + 3, '\0');
  // Adding `i / 251` shifts the byte pattern every 251 bytes, so a misplaced or repeated block
  // shows up. For example, i=1 gives 7, and i=251 gives 1757+1=1758, which is 222 as a byte.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}();
// Paths use '/' and are converted per platform. The directory `d` is not listed because setup
// creates it with `makeDir`, and the empty file checks zero-length content.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"a.txt", "alpha"}, {"d/big.bin", kBig}, {"d/empty", ""}};

// Mixes ASCII with multi-byte UTF-8 so key derivation sees a non-ASCII password.
const std::string kPassword = "correct horse \xe5\xaf\x86\xe7\xa0\x81";

// Two vaults of one sample folder, written once for the whole suite: A with a recovery
// wrap, B without. Both under the same password.
struct Sample {
  TempDir dir;
  // Holds the order a.txt, d, d/big.bin, d/empty. `expectSampleRestored` compares restored items
  // against this order by index.
  std::vector<Item> items;
  std::string pathA, pathB;
  Bytes vaultA, vaultB;
  // Comes from vault A's writer and carries A's file_id and recovery secret.
  RecoveryRegistration registration;
  // B's file key, unwrapped with the password, so a test can decrypt B's body directly without the
  // restore path.
  SecureBytes fileKeyB;
};
// Created in `SetUpTestSuite` and deleted in `TearDownTestSuite`. Tests only read it.
Sample* sample = nullptr;

class VaultV3 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sample = new Sample;
    Sample& s = *sample;
    const std::string folder = s.dir / "folder";
    ASSERT_TRUE(fs::makeDir(folder, 0700));
    ASSERT_TRUE(fs::makeDir(path::join(folder, "d"), 0700));
    for (const auto& [rel, content] : kFiles) writeFile(path::join(folder, path::fromSlash(rel)), content);
    // Lists the parent directory before its children. Each item is `lstat`ed so its mode and mtime
    // become the values the restore must reproduce.
    for (const std::string rel : {"a.txt", "d", "d/big.bin", "d/empty"}) {
      Item item;
      item.root = std::make_shared<const std::string>(folder);
      item.rel = rel;
      auto info = fs::lstat(item.abs());
      ASSERT_TRUE(info);
      item.info = *info;
      item.isDir = info->isDir;
      s.items.push_back(item);
    }
    s.pathA = s.dir / "a.vault";
    s.pathB = s.dir / "b.vault";
    auto a = encryptArchiveStreamV3(s.pathA, s.items, kPassword, true, fs::realFileSystem());
    ASSERT_TRUE(a) << a.error().text();
    ASSERT_TRUE(a->has_value());
    s.registration = **a;
    auto b = encryptArchiveStream(s.pathB, s.items, kPassword, false, fs::realFileSystem());
    ASSERT_TRUE(b) << b.error().text();
    EXPECT_FALSE(b->has_value());
    s.vaultA = readFile(s.pathA);
    s.vaultB = readFile(s.pathB);
    // Reads B's header from disk and unwraps its file key with the password. The false argument
    // selects the password wrap, not the recovery wrap.
    auto header = readVaultHeaderV3(s.pathB, fs::realFileSystem());
    ASSERT_TRUE(header);
    auto key = unwrapFileKeyFromHeader(*header, kPassword, false);
    ASSERT_TRUE(key) << key.error().text();
    s.fileKeyB = *key;
  }
  static void TearDownTestSuite() {
    delete sample;
    sample = nullptr;
  }
  void SetUp() override { ASSERT_NE(sample, nullptr); }
};

// Offset 5 skips the 5-byte magic. The length is a little-endian 32-bit value.
uint32_t headerLength(const Bytes& vault) { return getLE32(vault.data() + 5); }

std::string headerText(const Bytes& vault) {
  // The header text runs from byte 9, after the magic and the length, for `headerLength` bytes.
  return std::string(vault.begin() + 9, vault.begin() + 9 + headerLength(vault));
}

ordered_json headerJson(const Bytes& vault) { return ordered_json::parse(headerText(vault)); }

// The vault with its header text replaced and the same body.
Bytes withHeader(const Bytes& vault, std::string_view text) {
  uint8_t prefix[9];
  std::memcpy(prefix, vault.data(), 5);
  putLE32(prefix + 5, static_cast<uint32_t>(text.size()));
  const ByteView header = asBytes(text);
  const ByteView body = ByteView(vault).subspan(9 + headerLength(vault));
  Bytes out(sizeof prefix + header.size() + body.size());
  std::memcpy(out.data(), prefix, sizeof prefix);
  // `memcpy` must not get the possibly null data pointer of an empty view, even with size zero, so
  // the empty header used by tests skips the copy.
  if (!header.empty()) std::memcpy(out.data() + sizeof prefix, header.data(), header.size());
  std::memcpy(out.data() + sizeof prefix + header.size(), body.data(), body.size());
  return out;
}

// Restores from an in-memory source, so edited vault bytes never have to be written to disk. Only
// the restored files go into `into`.
Result<std::vector<RestoreItem>> restore(const Bytes& vault, const TempDir& into,
                                         const std::string& credential, bool isRecovery) {
  MemorySource src(vault);
  return decryptArchiveV3ToDir(src, into.path(), credential, isRecovery, fs::realFileSystem());
}

// The restored tree is the sample folder, item for item.
void expectSampleRestored(const Result<std::vector<RestoreItem>>& got, const TempDir& into) {
  ASSERT_TRUE(got) << got.error().text();
  // Compares by index, so the restore must return items in the order the writer was given them.
  // Mode and modification time come from the `lstat` data taken at setup.
  ASSERT_EQ(got->size(), sample->items.size());
  for (size_t i = 0; i < got->size(); ++i) {
    const Item& want = sample->items[i];
    EXPECT_EQ((*got)[i].rel, want.rel);
    EXPECT_EQ((*got)[i].isDir, want.isDir);
    EXPECT_EQ((*got)[i].mode, want.info.mode);
    EXPECT_EQ((*got)[i].modTime, nanosFromTimestamp(want.info.mtime));
  }
  for (const auto& [rel, content] : kFiles) {
    // Compares with `EXPECT_TRUE(==)` instead of `EXPECT_EQ`, so a failure on the 1 MiB file does
    // not print both contents.
    EXPECT_TRUE(textOf(into / path::fromSlash(rel)) == content) << rel;
  }
}

// The error kind is always checked. A null `text` skips the wording check, for messages produced
// by a library.
void expectError(const Result<std::vector<RestoreItem>>& got, ErrorKind kind, const char* text) {
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), kind) << got.error().text();
  if (text) {
    EXPECT_EQ(got.error().text(), text);
  }
}

TEST_F(VaultV3, WritesCompactHeaderInFixedKeyOrder) {
  // The regexes pin the exact byte layout: no whitespace, fixed key order and fixed lengths. In
  // unpadded base64, 22 characters decode to 16 bytes, 16 characters to 12 bytes and 64 characters
  // to 48 bytes.
  const std::string b64 = "[A-Za-z0-9+/]";
  const std::string passwordWrap = R"("password_wrap":\{"kdf":"pbkdf2-sha256","iterations":180000,"salt":")" +
                                   b64 + R"({22}","nonce":")" + b64 + R"({16}","ciphertext":")" + b64 + "{64}\"\\}";
  const std::string start = R"(\{"version":3,"file_id":"[0-9a-f]{32}","chunk_size":1048576,"archive_nonce":")" +
                            b64 + "{16}\",";
  const std::regex withoutRecovery(start + passwordWrap + "\\}");
  const std::regex withRecovery(start + passwordWrap + R"(,"recovery_wrap":\{"kdf":"sha256-token","nonce":")" +
                                b64 + R"({16}","ciphertext":")" + b64 + "{64}\"\\}\\}");
  for (const Bytes* vault : {&sample->vaultA, &sample->vaultB}) {
    ASSERT_EQ(std::string(vault->begin(), vault->begin() + 5), "ZVGO3");
    // Strictly greater, so at least one body byte follows the header.
    ASSERT_GT(vault->size(), 9 + headerLength(*vault));
  }
  EXPECT_TRUE(std::regex_match(headerText(sample->vaultB), withoutRecovery)) << headerText(sample->vaultB);
  EXPECT_TRUE(std::regex_match(headerText(sample->vaultA), withRecovery)) << headerText(sample->vaultA);

  // The registration names this vault and carries a 32-byte URL-safe token.
  EXPECT_EQ(sample->registration.FileID, headerJson(sample->vaultA)["file_id"]);
  // 43 URL-safe characters without padding carry 258 bits, which is exactly 32 bytes plus 2 spare
  // bits.
  EXPECT_TRUE(std::regex_match(sample->registration.RecoverySecret, std::regex("[A-Za-z0-9_-]{43}")));

  // The body starts right after the header: a chunk stream under the file key and the
  // archive nonce, whose plaintext is an archive stream.
  const ordered_json h = headerJson(sample->vaultB);
  // The nonce is stored as standard base64 without padding.
  const Bytes nonce = *decodeBase64RawStd(h["archive_nonce"].get<std::string>());
  auto gcm = crypto::Aes256Gcm::create(sample->fileKeyB);
  ASSERT_TRUE(gcm);
  MemorySource body(ByteView(sample->vaultB).subspan(9 + headerLength(sample->vaultB)));
  // Reading only six bytes needs only the first chunk to decrypt and authenticate. That proves the
  // body begins immediately at offset 9 plus the header length.
  EncryptedChunkReader reader(body, *gcm, nonce, kWriterChunkSize);
  uint8_t magic[6];
  ASSERT_TRUE(readFull(reader, magic, sizeof magic));
  EXPECT_EQ(std::string(magic, magic + 6), "ZVARC1");
}

TEST_F(VaultV3, PasswordAndRecoverySecretRestoreTheFolder) {
  {
    TempDir into;
    // Opens by path, unlike `restore`, so the on-disk read path is covered as well.
    expectSampleRestored(decryptArchiveToDir(sample->pathA, into.path(), kPassword, false, fs::realFileSystem()), into);
  }
  {
    TempDir into;
    expectSampleRestored(
        decryptArchiveToDir(sample->pathA, into.path(), sample->registration.RecoverySecret, true, fs::realFileSystem()),
        into);
  }
  TempDir into;
  // A credential that does not open the wrap says so in its own kind, whatever the text.
  expectError(restore(sample->vaultA, into, kPassword + "x", false), ErrorKind::WrongKey, nullptr);
  expectError(restore(sample->vaultA, into, sample->registration.RecoverySecret + "x", true),
              ErrorKind::WrongKey, nullptr);
  // No recovery wrap: nothing to try the secret on.
  expectError(restore(sample->vaultB, into, sample->registration.RecoverySecret, true),
              ErrorKind::Format, "bad vault");
}

// Both vaults come from the same items and the same password. Any equal value here would therefore
// mean a random field was not freshly drawn.
TEST_F(VaultV3, TwoVaultsShareNoRandomValue) {
  const ordered_json a = headerJson(sample->vaultA);
  const ordered_json b = headerJson(sample->vaultB);
  EXPECT_NE(a["file_id"], b["file_id"]);
  EXPECT_NE(a["archive_nonce"], b["archive_nonce"]);
  for (const char* key : {"salt", "nonce", "ciphertext"}) {
    EXPECT_NE(a["password_wrap"][key], b["password_wrap"][key]) << key;
  }
  EXPECT_NE(a["recovery_wrap"]["nonce"], a["password_wrap"]["nonce"]);
  EXPECT_NE(a["recovery_wrap"]["ciphertext"], a["password_wrap"]["ciphertext"]);
  const Bytes bodyA(sample->vaultA.begin() + 9 + headerLength(sample->vaultA), sample->vaultA.end());
  const Bytes bodyB(sample->vaultB.begin() + 9 + headerLength(sample->vaultB), sample->vaultB.end());
  // Equal plaintext and chunk size give equal body lengths. The bodies must still differ because
  // the keys and nonces differ.
  ASSERT_EQ(bodyA.size(), bodyB.size());
  EXPECT_NE(bodyA, bodyB);
}

TEST_F(VaultV3, WrapCopiedIntoAnotherVaultDoesNotOpenIt) {
  ordered_json b = headerJson(sample->vaultB);
  const ordered_json a = headerJson(sample->vaultA);
  TempDir into;
  // Same password, but the wrap was made for A's file_id.
  b["password_wrap"] = a["password_wrap"];
  expectError(restore(withHeader(sample->vaultB, b.dump()), into, kPassword, false),
              ErrorKind::WrongKey, nullptr);
  // B had no recovery wrap until this line. The copied one, made for A, must still fail to open B.
  b["recovery_wrap"] = a["recovery_wrap"];
  expectError(restore(withHeader(sample->vaultB, b.dump()), into, sample->registration.RecoverySecret, true),
              ErrorKind::WrongKey, nullptr);
}

TEST_F(VaultV3, HeaderLengthBounds) {
  // Padded with an unknown key to the largest length a reader takes.
  std::string text = headerText(sample->vaultB);
  // Drops the closing brace so an unknown "padding" key can be appended inside the object.
  text.pop_back();
  text += ",\"padding\":\"\"}";
  // Inserts 'p' characters just before the final `"}`, inside the padding string, until the text
  // is exactly `kMaxHeaderLength`. An unknown key of that size must still restore.
  text.insert(text.size() - 2, kMaxHeaderLength - text.size(), 'p');
  ASSERT_EQ(text.size(), kMaxHeaderLength);
  {
    TempDir into;
    expectSampleRestored(restore(withHeader(sample->vaultB, text), into, kPassword, false), into);
  }
  TempDir into;
  // One trailing space is still valid JSON, so the rejection comes from the length limit alone.
  Bytes tooLong = withHeader(sample->vaultB, text + " ");
  expectError(restore(tooLong, into, kPassword, false), ErrorKind::Format, "bad vault");
  Bytes empty = sample->vaultB;
  // Only the length field becomes zero. The old header bytes stay in front of the body, and a zero
  // length must be refused by itself.
  putLE32(empty.data() + 5, 0);
  expectError(restore(empty, into, kPassword, false), ErrorKind::Format, "bad vault");
}

// A header edited one way, and what opening the vault then gives with the password.
struct HeaderCase {
  const char* name;
  std::function<void(ordered_json&)> edit;
  // A case expected to succeed sets `ok` and leaves `credential` at the sample password unless it
  // overrides it.
  ErrorKind kind;          // ignored when ok
  const char* text;        // exact text, or nullptr where the wording belongs to a library
  bool ok = false;
  std::string credential = kPassword;
};

TEST_F(VaultV3, HeaderVariants) {
  // Both helpers capture the key and value by copy, so each returned edit stays valid inside the
  // `cases` vector.
  auto setWrap = [](const char* key, ordered_json value) {
    return [=](ordered_json& h) { h["password_wrap"][key] = value; };
  };
  auto set = [](const char* key, ordered_json value) {
    return [=](ordered_json& h) { h[key] = value; };
  };
  const ErrorKind F = ErrorKind::Format;
  const ErrorKind W = ErrorKind::WrongKey;
  const std::vector<HeaderCase> cases = {
      {"other key order and unknown keys",
       [](ordered_json& h) {
         ordered_json r = ordered_json::object();
         r["extra"] = {{"nested", {1, 2, 3}}};
         // Rebuilds the object in reverse key order behind an extra first key, so the reader must
         // look fields up by name.
         for (auto it = h.rbegin(); it != h.rend(); ++it) r[it.key()] = it.value();
         r["password_wrap"]["unknown"] = true;
         h = r;
       },
       F, nullptr, true},
      {"recovery_wrap null", set("recovery_wrap", nullptr), F, nullptr, true},
      {"largest chunk_size", set("chunk_size", 67108864), F, nullptr, true},
      {"version 2", set("version", 2), F, "bad vault"},
      {"version missing", [](ordered_json& h) { h.erase("version"); }, F, "bad vault"},
      {"file_id empty", set("file_id", ""), F, "bad vault"},
      {"archive_nonce missing", [](ordered_json& h) { h.erase("archive_nonce"); }, F, "bad vault"},
      {"archive_nonce of 11 bytes", set("archive_nonce", "AAAAAAAAAAAAAAA"), F, "bad vault"},
      {"archive_nonce padded", set("archive_nonce", "AAAAAAAAAAAAAAAA=="), F, nullptr},
      {"chunk_size 0", set("chunk_size", 0), F, "bad chunk size"},
      {"chunk_size 67108865", set("chunk_size", 67108865), F, "bad chunk size"},
      {"chunk_size negative", set("chunk_size", -1), F, "bad chunk size"},
      {"chunk_size 2^64-1", set("chunk_size", UINT64_MAX), F, "bad chunk size"},
      {"chunk_size 0, wrong password", set("chunk_size", 0), W, nullptr, false, "wrong"},
      {"file_id of another vault", set("file_id", std::string(32, 'a')), W, nullptr},
      {"kdf unknown", setWrap("kdf", "pbkdf2-sha512"), F, "bad vault"},
      {"recovery kdf in the password wrap", setWrap("kdf", "sha256-token"), F, "bad vault"},
      {"iterations 0", setWrap("iterations", 0), F, "bad vault"},
      {"iterations missing", [](ordered_json& h) { h["password_wrap"].erase("iterations"); }, F, "bad vault"},
      {"iterations negative", setWrap("iterations", -180000), F, "bad vault"},
      {"iterations 10000001", setWrap("iterations", 10000001), F, "bad vault"},
      {"iterations 2^32", setWrap("iterations", 4294967296LL), F, "bad vault"},
      {"iterations 2^64-1", setWrap("iterations", UINT64_MAX), F, "bad vault"},
      {"salt of 15 bytes", setWrap("salt", "AAAAAAAAAAAAAAAAAAAA"), F, "bad vault"},
      {"nonce of 13 bytes", setWrap("nonce", "AAAAAAAAAAAAAAAAAQ"), F, "bad vault"},
      {"ciphertext not base64", setWrap("ciphertext", "!!!!"), F, nullptr},
      {"ciphertext shorter than a tag", setWrap("ciphertext", "AAAA"), W, nullptr},
      // Parse errors: the wording is the parser's, the kind is Format.
      {"iterations a float", setWrap("iterations", 180000.0), F, nullptr},
      {"iterations a string", setWrap("iterations", "180000"), F, nullptr},
      {"version a string", set("version", "3"), F, nullptr},
      {"file_id a number", set("file_id", 5), F, nullptr},
      {"password_wrap an array", set("password_wrap", ordered_json::array()), F, nullptr},
      {"recovery_wrap a string", set("recovery_wrap", "x"), F, nullptr},
  };
  // Each case edits a fresh copy of B's header. One case's edit never leaks into the next.
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ordered_json h = headerJson(sample->vaultB);
    c.edit(h);
    TempDir into;
    auto got = restore(withHeader(sample->vaultB, h.dump()), into, c.credential, false);
    if (c.ok) {
      expectSampleRestored(got, into);
      continue;
    }
    expectError(got, c.kind, c.text);
    // A Format error whose wording comes from a library must keep that wording. It must not be
    // replaced by the generic "bad vault".
    if (!c.text && c.kind == F) {
      EXPECT_NE(got.error().text(), "bad vault");
    }
  }
}

TEST_F(VaultV3, HeaderTextThatIsNotAnObject) {
  // Covers an array, null, a bare number, an unclosed object, two objects in a row and a stray
  // byte. None is a single JSON object.
  for (const char* text : {"[]", "null", "3", "{\"version\":3", "{} {}", "\xff"}) {
    SCOPED_TRACE(text);
    TempDir into;
    auto got = restore(withHeader(sample->vaultB, text), into, kPassword, false);
    expectError(got, ErrorKind::Format, nullptr);
  }
}

TEST_F(VaultV3, StoredIterationCountIsHonoured) {
  ordered_json h = headerJson(sample->vaultB);
  const std::string fileID = h["file_id"];
  // Rewraps B's file key for B's own file_id at 1000 iterations, so the valid case derives its key
  // quickly.
  auto wrap = wrapFileKeyWithPassword(fileID, kPassword, sample->fileKeyB, 1000);
  ASSERT_TRUE(wrap);
  h["password_wrap"]["iterations"] = 1000;
  h["password_wrap"]["salt"] = wrap->Salt;
  h["password_wrap"]["nonce"] = wrap->Nonce;
  h["password_wrap"]["ciphertext"] = wrap->Ciphertext;
  {
    TempDir into;
    expectSampleRestored(restore(withHeader(sample->vaultB, h.dump()), into, kPassword, false), into);
  }
  // Any other count derives another key.
  h["password_wrap"]["iterations"] = 1001;
  TempDir into;
  expectError(restore(withHeader(sample->vaultB, h.dump()), into, kPassword, false),
              ErrorKind::WrongKey, nullptr);
}

TEST_F(VaultV3, FileEndingEarly) {
  // Each cut tests one boundary. 0 bytes is a clean end before the magic. 1 and 4 end mid-magic. 5
  // ends cleanly before the length. 7 ends mid-length. 9 ends cleanly before the header. `9 + h -
  // 1` is one byte short of the header.
  const uint32_t h = headerLength(sample->vaultB);
  // Up to the fifth byte and inside the length or the header: the read's own end error.
  const std::vector<std::pair<size_t, ErrorKind>> cuts = {
      {0, ErrorKind::EndOfStream},    {1, ErrorKind::UnexpectedEnd}, {4, ErrorKind::UnexpectedEnd},
      {5, ErrorKind::EndOfStream},    {7, ErrorKind::UnexpectedEnd}, {9, ErrorKind::EndOfStream},
      {9 + h - 1, ErrorKind::UnexpectedEnd}};
  for (const auto& [size, kind] : cuts) {
    SCOPED_TRACE(size);
    const Bytes cut(sample->vaultB.begin(), sample->vaultB.begin() + size);
    MemorySource src(cut);
    auto got = readVaultHeaderV3FromReader(src);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), kind);
  }
  MemorySource src(sample->vaultB);
  ASSERT_TRUE(readVaultHeaderV3FromReader(src));
  // A successful read consumes exactly the prefix and header and leaves the source at the first
  // body byte.
  EXPECT_EQ(src.position(), 9 + h);
}

TEST_F(VaultV3, ForeignPrefixIsBadVault) {
  // Covers neighbouring version numbers, a case change and another file type's five-byte prefix.
  // All of these fail the magic check with "bad vault".
  for (const char* prefix : {"ZVGO2", "ZVGO4", "zvgo3", "PK\x03\x04\x14"}) {
    Bytes vault = sample->vaultB;
    std::memcpy(vault.data(), prefix, 5);
    MemorySource src(vault);
    auto got = readVaultHeaderV3FromReader(src);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), "bad vault");
  }
}

TEST_F(VaultV3, WritingOverAnExistingFileLeavesIt) {
  TempDir dir;
  const std::string target = dir / "taken";
  writeFile(target, "keep me");
  // The target already exists. The writer must report Exists and leave the original content
  // intact.
  auto got = encryptArchiveStreamV3(target, sample->items, kPassword, false, fs::realFileSystem());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::Exists);
  EXPECT_EQ(textOf(target), "keep me");
}

TEST_F(VaultV3, TooLargeHeaderIsRefused) {
  VaultHeaderV3 h;
  h.Version = 3;
  // The file_id alone is as long as the limit, so the encoded header must exceed it and encoding
  // must fail with its own message.
  h.FileID = std::string(kMaxHeaderLength, 'f');
  auto got = encodeVaultHeaderV3(h);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "加密头信息过大。");
}

TEST_F(VaultV3, VaultFileID) {
  // `vaultFileID` reads the header only and reports whether a recovery wrap is present.
  auto a = vaultFileID(sample->pathA, fs::realFileSystem());
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(a->fileID, sample->registration.FileID);
  EXPECT_TRUE(a->hasRecoveryWrap);
  auto b = vaultFileID(sample->pathB, fs::realFileSystem());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->fileID, headerJson(sample->vaultB)["file_id"]);
  EXPECT_FALSE(b->hasRecoveryWrap);

  TempDir dir;
  // An older-version prefix followed by zeros must be refused as "bad vault" rather than parsed.
  writeFile(dir / "v2", std::string("ZVGO2\x01", 6) + std::string(60, '\0'));
  auto v2 = vaultFileID(dir / "v2", fs::realFileSystem());
  ASSERT_FALSE(v2);
  EXPECT_EQ(v2.error().text(), "bad vault");
  auto missing = vaultFileID(dir / "missing", fs::realFileSystem());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
}

}  // namespace
}  // namespace zv
