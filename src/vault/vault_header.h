// The version-3 vault header: its JSON record, the key wraps it carries, and the small
// AES-GCM seals they are made of. Private to the vault layer; public for its tests and
// fuzz targets.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/io.h"
#include "base/result.h"
#include "platform/fs.h"

namespace zv {

// "ZVGO" and the version digit: the first five bytes of every vault.
constexpr std::string_view kVaultMagic = "ZVGO";
constexpr size_t kVaultPrefixSize = 5;
constexpr uint8_t kV3Digit = '3';
constexpr int64_t kHeaderVersion = 3;
constexpr uint32_t kMaxHeaderLength = 131072;
constexpr uint32_t kWriterChunkSize = 1048576;
constexpr uint32_t kPasswordIterations = 180000;
// A stored PBKDF2 count above this is refused before deriving anything: the writer stores
// 180000, and a damaged or hostile header must not keep an unlock busy for hours.
constexpr uint64_t kMaxStoredIterations = 10'000'000;

// "ZVGO" followed by the version digit at p.
inline bool hasVaultPrefix(const uint8_t* p, uint8_t versionDigit) {
  return std::memcmp(p, kVaultMagic.data(), kVaultMagic.size()) == 0 && p[4] == versionDigit;
}

inline Error badVault() { return Error::format("bad vault"); }
inline Error badChunkSize() { return Error::format("bad chunk size"); }

// A file key wrapped under a password or a recovery secret.
struct VaultWrappedKey {
  std::string KDF;
  // As stored. Wider than the writer needs so that negative or oversized values in a
  // foreign header are refused as such rather than wrapped around.
  int64_t Iterations = 0;
  std::string Salt;  // unpadded standard base64
  std::string Nonce;
  std::string Ciphertext;
};

struct VaultHeaderV3 {
  int64_t Version = 0;
  std::string FileID;
  int64_t ChunkSize = 0;
  std::string ArchiveNonce;  // unpadded standard base64
  VaultWrappedKey PasswordWrap;
  std::optional<VaultWrappedKey> RecoveryWrap;
};

// Compact JSON with the keys in the header's fixed order; "加密头信息过大。" when the text
// is empty or longer than kMaxHeaderLength.
Result<std::string> encodeVaultHeaderV3(const VaultHeaderV3& header);
// Any key order, unknown keys ignored, a missing or null value leaves the field empty. Bad
// JSON or a value of the wrong type is an error of kind Format.
Result<VaultHeaderV3> parseVaultHeaderV3(std::string_view json);

// Reads the prefix and header from a source at offset 0 and leaves it at the first body byte.
Result<VaultHeaderV3> readVaultHeaderV3FromReader(ByteSource& reader);
Result<VaultHeaderV3> readVaultHeaderV3(const std::string& path, fs::FileSystem& fsys);

Result<VaultWrappedKey> wrapFileKeyWithPassword(std::string_view fileID, std::string_view password,
                                                ByteView fileKey,
                                                uint32_t iterations = kPasswordIterations);
Result<VaultWrappedKey> wrapFileKeyWithRecoverySecret(std::string_view fileID,
                                                      std::string_view secret, ByteView fileKey);
Result<SecureBytes> unwrapFileKeyWithPassword(std::string_view fileID, std::string_view password,
                                              const VaultWrappedKey& wrap);
Result<SecureBytes> unwrapFileKeyWithRecoverySecret(std::string_view fileID,
                                                    std::string_view secret,
                                                    const VaultWrappedKey& wrap);
Result<SecureBytes> unwrapFileKeyFromHeader(const VaultHeaderV3& header,
                                            std::string_view credential, bool isRecovery);

// The result of opening something sealed under a key made from the caller's credential: a
// tag that does not verify means the credential does not open the vault (WrongKey).
inline Status keyOpened(Status opened) {
  if (!opened && opened.error().is(ErrorKind::Authentication)) return Error::wrongKey();
  return opened;
}

// AES-256-GCM of a short message (a file key); openSmall insists on a 32-byte plaintext.
Result<Bytes> sealSmall(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData);
Result<SecureBytes> openSmall(ByteView key, ByteView nonce, ByteView ciphertext,
                              ByteView associatedData);

// Unpadded standard base64 that must decode to exactly n bytes ("bad vault" otherwise).
Result<Bytes> decodeFixedB64(std::string_view text, size_t n);

// False for a stored PBKDF2 count that is refused before any derivation.
inline bool storedIterationsAcceptable(uint64_t iterations) {
  return iterations <= kMaxStoredIterations;
}

}  // namespace zv
