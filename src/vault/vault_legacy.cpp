// The two vault formats that are only read: version 1 and version 2.
#include "vault/vault_legacy.h"

#include <array>

#include "base/endian.h"
#include "crypto/crypto.h"
#include "platform/fs.h"
#include "vault/archive_stream.h"
#include "vault/chunk_stream.h"
#include "vault/vault_header.h"

namespace zv {

namespace {

// Both legacy headers carry a format byte after the version digit; 1 is the only one known.
constexpr uint8_t kLegacyFormat = 0x01;
// Associated data of the version-1 seal: the magic and the version digit.
constexpr std::string_view kV1AssociatedData = "ZVGO1";

// The fields both legacy headers share: a PBKDF2 count at offset 6, the salt at 10 and a
// nonce at 26. The count is refused before the derivation when it is absurdly large.
Result<SecureBytes> deriveLegacyKey(const uint8_t* header, std::string_view password) {
  const uint32_t iterations = getLE32(header + 6);
  if (!storedIterationsAcceptable(iterations)) return badVault();
  return crypto::pbkdf2SHA256(password, ByteView(header + 10, 16), iterations, crypto::kKeySize);
}

}  // namespace

Result<Bytes> decryptVaultV1(ByteView vault, std::string_view password) {
  if (vault.size() <= kV1HeaderSize || !hasVaultPrefix(vault.data(), '1') || vault[5] != kLegacyFormat) {
    return badVault();
  }
  ZV_ASSIGN_OR_RETURN(const SecureBytes key, deriveLegacyKey(vault.data(), password));
  ZV_ASSIGN_OR_RETURN(const crypto::Aes256Gcm gcm, crypto::Aes256Gcm::create(key));
  const ByteView sealed = vault.subspan(kV1HeaderSize);
  // One byte more than the sealed text, so that a seal shorter than its tag still hands
  // the cipher a valid buffer; the cipher refuses it.
  Bytes zip(sealed.size() + 1);
  // One tag seals the whole content: a wrong password and a damaged file cannot be told
  // apart, and both are the password that does not open this vault.
  ZV_TRY(keyOpened(gcm.open(vault.subspan(26, crypto::kNonceSize), sealed, asBytes(kV1AssociatedData), zip.data())));
  zip.resize(sealed.size() - crypto::kTagSize);
  return zip;
}

Result<std::vector<RestoreItem>> decryptArchiveV2ToDir(ByteSource& reader, const std::string& dir,
                                                       std::string_view password, fs::FileSystem& fsys) {
  std::array<uint8_t, kV2HeaderSize> header;
  ZV_TRY(readFull(reader, header.data(), header.size()));
  // Anything that is neither version 3 nor version 2 ends here, version 1 included.
  if (!hasVaultPrefix(header.data(), '2') || header[5] != kLegacyFormat) return badVault();
  const uint32_t limit = getLE32(header.data() + 38);
  if (limit == 0 || limit > kMaxChunkLimit) return badChunkSize();
  ZV_ASSIGN_OR_RETURN(const SecureBytes key, deriveLegacyKey(header.data(), password));
  ZV_ASSIGN_OR_RETURN(const crypto::Aes256Gcm gcm, crypto::Aes256Gcm::create(key));
  EncryptedChunkReader body(reader, gcm, ByteView(header.data() + 26, crypto::kNonceSize), limit,
                            fs::overlapsFileCalls(fsys) ? EncryptedChunkReader::Reading::Background
                                                    : EncryptedChunkReader::Reading::Inline);
  return extractArchiveStream(body, dir, fsys);
}

}  // namespace zv
