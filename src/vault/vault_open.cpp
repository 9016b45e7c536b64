#include "vault/vault_open.h"

#include <array>
#include <cstring>

#include "base/endian.h"
#include "crypto/crypto.h"
#include "platform/fs.h"
#include "vault/archive_stream.h"
#include "vault/chunk_stream.h"
#include "vault/vault_header.h"
#include "vault/vault_legacy.h"
#include "vault/vault_v3.h"

namespace zv {

namespace {

// Both legacy headers carry a format byte after the version digit; 1 is the only one known.
constexpr uint8_t kLegacyFormat = 0x01;
// Associated data of the version-1 seal: the magic and the version digit.
constexpr std::string_view kV1AssociatedData = "ZVGO1";

bool hasPrefix(const uint8_t* p, char versionDigit) {
  return std::memcmp(p, kVaultMagic.data(), kVaultMagic.size()) == 0 &&
         p[4] == static_cast<uint8_t>(versionDigit);
}

// The fields both legacy headers share: a PBKDF2 count at offset 6, the salt at 10 and a
// nonce at 26. The count is refused before the derivation when it is absurdly large.
Result<SecureBytes> deriveLegacyKey(const uint8_t* header, std::string_view password) {
  const uint32_t iterations = getLE32(header + 6);
  if (!storedIterationsAcceptable(iterations)) return badVault();
  return crypto::pbkdf2SHA256(password, ByteView(header + 10, 16), iterations, crypto::kKeySize);
}

// The whole file, refused before anything is allocated when it is larger than any
// version-1 vault that can be opened.
Result<Bytes> readV1File(const std::string& path, fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(fs::File file, fsys.openRead(path));
  ZV_ASSIGN_OR_RETURN(const uint64_t size, file.size());
  if (size > kV1HeaderSize + kMaxV1SealedSize) return badVault();
  Bytes data(static_cast<size_t>(size));
  ZV_TRY(readFull(file, data.data(), data.size()));
  return data;
}

}  // namespace

Result<Bytes> decryptVaultV1(ByteView vault, std::string_view password) {
  if (vault.size() <= kV1HeaderSize || !hasPrefix(vault.data(), '1') || vault[5] != kLegacyFormat) {
    return badVault();
  }
  ZV_ASSIGN_OR_RETURN(const SecureBytes key, deriveLegacyKey(vault.data(), password));
  ZV_ASSIGN_OR_RETURN(const crypto::Aes256Gcm gcm, crypto::Aes256Gcm::create(key));
  const ByteView sealed = vault.subspan(kV1HeaderSize);
  // One byte more than the sealed text, so that a seal shorter than its tag still hands
  // the cipher a valid buffer; the cipher refuses it.
  Bytes zip(sealed.size() + 1);
  ZV_TRY(gcm.open(vault.subspan(26, crypto::kNonceSize), sealed, asBytes(kV1AssociatedData),
                  zip.data()));
  zip.resize(sealed.size() - crypto::kTagSize);
  return zip;
}

Result<std::vector<RestoreItem>> decryptArchiveV2ToDir(ByteSource& reader, const std::string& dir,
                                                       std::string_view password, fs::FileSystem& fsys) {
  std::array<uint8_t, kV2HeaderSize> header;
  ZV_TRY(readFull(reader, header.data(), header.size()));
  // Anything that is neither version 3 nor version 2 ends here, version 1 included.
  if (!hasPrefix(header.data(), '2') || header[5] != kLegacyFormat) return badVault();
  const uint32_t limit = getLE32(header.data() + 38);
  if (limit == 0 || limit > kMaxChunkLimit) return badChunkSize();
  ZV_ASSIGN_OR_RETURN(const SecureBytes key, deriveLegacyKey(header.data(), password));
  ZV_ASSIGN_OR_RETURN(const crypto::Aes256Gcm gcm, crypto::Aes256Gcm::create(key));
  EncryptedChunkReader body(reader, gcm, ByteView(header.data() + 26, crypto::kNonceSize), limit);
  return extractArchiveStream(body, dir, fsys);
}

bool isLegacyVault(const std::string& vaultPath, fs::FileSystem& fsys) {
  auto file = fsys.openRead(vaultPath);
  if (!file) return false;
  std::array<uint8_t, kVaultPrefixSize> prefix;
  if (!readFull(*file, prefix.data(), prefix.size())) return false;
  return hasPrefix(prefix.data(), '1');
}

Status decryptFile(const std::string& vaultPath, const std::string& outPath,
                   const std::string& password, fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(const Bytes vault, readV1File(vaultPath, fsys));
  ZV_ASSIGN_OR_RETURN(const Bytes zip, decryptVaultV1(vault, password));
  ZV_ASSIGN_OR_RETURN(fs::File out, fsys.createTruncate(outPath, 0600));
  ZV_TRY(out.write(zip));
  // The unlock extracts this file and then deletes the vault: it must be on disk first.
  ZV_TRY(out.sync());
  return out.close();
}

Result<std::vector<RestoreItem>> decryptArchiveToDir(const std::string& vaultPath,
                                                     const std::string& dir,
                                                     const std::string& credential,
                                                     bool isRecovery, fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(fs::File file, fsys.openRead(vaultPath));
  std::array<uint8_t, kVaultPrefixSize> prefix;
  ZV_TRY(readFull(file, prefix.data(), prefix.size()));
  ZV_TRY(file.seek(0));
  if (hasPrefix(prefix.data(), '3')) {
    return decryptArchiveV3ToDir(file, dir, credential, isRecovery, fsys);
  }
  // Only version 3 has a recovery wrap.
  if (isRecovery) return badVault();
  return decryptArchiveV2ToDir(file, dir, credential, fsys);
}

}  // namespace zv
