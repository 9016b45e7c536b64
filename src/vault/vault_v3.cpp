#include "vault/vault_v3.h"

#include <array>
#include <cstring>
#include <limits>

#include "base/encoding.h"
#include "base/endian.h"
#include "crypto/crypto.h"
#include "crypto/random.h"
#include "platform/fs.h"
#include "vault/archive_stream.h"
#include "vault/chunk_stream.h"
#include "vault/vault_header.h"

namespace zv {

namespace {

constexpr size_t kFileIDBytes = 16;
constexpr size_t kRecoverySecretBytes = 32;

}  // namespace

Result<std::optional<RecoveryRegistration>> encryptArchiveStreamV3(
    const std::string& path, const std::vector<Item>& items, const std::string& password,
    bool withRecovery, fs::FileSystem& fsys) {
  VaultHeaderV3 header;
  header.Version = kHeaderVersion;
  header.ChunkSize = kWriterChunkSize;
  header.FileID = randomHex(kFileIDBytes);

  SecureBytes fileKey(crypto::kKeySize);
  crypto::randomBytes(fileKey.data(), fileKey.size());
  const Bytes archiveNonce = randomBytes(crypto::kNonceSize);
  header.ArchiveNonce = base64RawStd(archiveNonce);
  ZV_ASSIGN_OR_RETURN(header.PasswordWrap, wrapFileKeyWithPassword(header.FileID, password, fileKey));

  std::optional<RecoveryRegistration> registration;
  if (withRecovery) {
    RecoveryRegistration r;
    r.FileID = header.FileID;
    r.RecoverySecret = randomURLToken(kRecoverySecretBytes);
    ZV_ASSIGN_OR_RETURN(header.RecoveryWrap,
                        wrapFileKeyWithRecoverySecret(header.FileID, r.RecoverySecret, fileKey));
    registration = std::move(r);
  }

  // Everything that can fail without touching the disk comes first: a refused header
  // leaves no file behind.
  ZV_ASSIGN_OR_RETURN(const std::string text, encodeVaultHeaderV3(header));
  ZV_ASSIGN_OR_RETURN(crypto::Aes256Gcm gcm, crypto::Aes256Gcm::create(fileKey));

  ZV_ASSIGN_OR_RETURN(fs::File file, fsys.createExclusive(path, 0600));
  fsys.hideFile(path);
  // Written once from start to end, then synced: no use in the cache.
  file.bypassCache();

  Bytes prefix(kVaultPrefixSize + 4);
  std::memcpy(prefix.data(), kVaultMagic.data(), kVaultMagic.size());
  prefix[4] = kV3Digit;
  putLE32(prefix.data() + kVaultPrefixSize, static_cast<uint32_t>(text.size()));
  prefix.insert(prefix.end(), text.begin(), text.end());
  ZV_TRY(file.write(prefix));

  // While one chunk is written the next is read from the plain files and sealed.
  EncryptedChunkWriter body(file, gcm, archiveNonce, kWriterChunkSize,
                            fs::overlapsFileCalls(fsys) ? EncryptedChunkWriter::Writing::Background
                                                    : EncryptedChunkWriter::Writing::Inline);
  ZV_TRY(writeArchiveStream(body, items, fsys));
  ZV_TRY(body.close());
  // The lock deletes the plain files once this returns, so the vault must be on disk.
  ZV_TRY(file.sync());
  ZV_TRY(file.close());
  return registration;
}

Result<std::optional<RecoveryRegistration>> encryptArchiveStream(
    const std::string& path, const std::vector<Item>& items, const std::string& password,
    bool withRecovery, fs::FileSystem& fsys) {
  return encryptArchiveStreamV3(path, items, password, withRecovery, fsys);
}

Result<std::vector<RestoreItem>> decryptArchiveV3ToDir(ByteSource& reader, const std::string& dir,
                                                       const std::string& credential,
                                                       bool isRecovery, fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(const VaultHeaderV3 header, readVaultHeaderV3FromReader(reader));
  // The costly derivation comes before the remaining header checks, so a wrong password
  // is reported as such even when the header is damaged too.
  ZV_ASSIGN_OR_RETURN(const SecureBytes fileKey, unwrapFileKeyFromHeader(header, credential, isRecovery));
  ZV_ASSIGN_OR_RETURN(const Bytes archiveNonce, decodeFixedB64(header.ArchiveNonce, crypto::kNonceSize));
  if (header.ChunkSize < 1 || header.ChunkSize > kMaxChunkLimit) return badChunkSize();
  ZV_ASSIGN_OR_RETURN(crypto::Aes256Gcm gcm, crypto::Aes256Gcm::create(fileKey));
  // While the files of one chunk are written the next chunk is read and opened.
  EncryptedChunkReader body(reader, gcm, archiveNonce, static_cast<uint32_t>(header.ChunkSize),
                            fs::overlapsFileCalls(fsys) ? EncryptedChunkReader::Reading::Background
                                                    : EncryptedChunkReader::Reading::Inline);
  return extractArchiveStream(body, dir, fsys);
}

Result<VaultIdentity> vaultFileID(const std::string& path, fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(const VaultHeaderV3 header, readVaultHeaderV3(path, fsys));
  return VaultIdentity{header.FileID, header.RecoveryWrap.has_value()};
}

}  // namespace zv
