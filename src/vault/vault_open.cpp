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

bool isLegacyVault(const std::string& vaultPath, fs::FileSystem& fsys) {
  auto file = fsys.openRead(vaultPath);
  if (!file) return false;
  std::array<uint8_t, kVaultPrefixSize> prefix;
  if (!readFull(*file, prefix.data(), prefix.size())) return false;
  return hasVaultPrefix(prefix.data(), '1');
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
  if (hasVaultPrefix(prefix.data(), kV3Digit)) {
    return decryptArchiveV3ToDir(file, dir, credential, isRecovery, fsys);
  }
  // Only version 3 has a recovery wrap.
  if (isRecovery) return badVault();
  return decryptArchiveV2ToDir(file, dir, credential, fsys);
}

}  // namespace zv
