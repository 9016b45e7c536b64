// The version-3 vault header: its JSON record, its key wraps and the small seals they are
// made of.
#include "vault/vault_header.h"

#include <array>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/endian.h"
#include "crypto/crypto.h"
#include "crypto/random.h"
#include "platform/fs.h"

namespace zv {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Unwrapping refuses a password wrap whose stored salt does not decode to exactly this many bytes.
constexpr size_t kSaltSize = 16;
// The "kdf" names are compared exactly when unwrapping, so a wrap with either name in the wrong
// slot is refused as "bad vault".
constexpr std::string_view kPasswordKDF = "pbkdf2-sha256";
constexpr std::string_view kRecoveryKDF = "sha256-token";

// "ZVGO3:<purpose>:<file_id>" binds a wrap to its vault and to its purpose, so a wrap moved
// into another header, or from one slot to the other, fails authentication.
std::string wrapAssociatedData(std::string_view purpose, std::string_view fileID) {
  // For example purpose "password" and file_id "abc" give "ZVGO3:password:abc"; the file_id goes
  // in as is, without escaping.
  std::string aad = "ZVGO3:";
  aad += purpose;
  aad += ':';
  aad += fileID;
  return aad;
}

// Every wrong-typed key yields an error of kind Format that names the key.
Error headerTypeError(std::string_view key) {
  return Error::format("vault header: \"" + std::string(key) + "\" has the wrong type");
}

// The getters leave the field untouched when the key is missing or null, so both read as
// "not there".
Status readString(const json& object, std::string_view key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return ok();
  // A key that is present with another type is an error, not silently skipped.
  if (!it->is_string()) return headerTypeError(key);
  out = it->get_ref<const std::string&>();
  return ok();
}

Status readInteger(const json& object, std::string_view key, int64_t& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return ok();
  // This is checked before is_number_integer because nlohmann reports non-negative parsed integers
  // as unsigned, and is_number_integer is true for both kinds. For example 9223372036854775808
  // (2^63) is read as INT64_MAX.
  if (it->is_number_unsigned()) {
    // Counts beyond the signed range are kept as the largest one: every check that follows
    // refuses it just as it would refuse the true value.
    const uint64_t v = it->get<uint64_t>();
    out = v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
              ? std::numeric_limits<int64_t>::max()
              : static_cast<int64_t>(v);
    return ok();
  }
  // Floats, strings, booleans, arrays and objects end up here.
  if (!it->is_number_integer()) return headerTypeError(key);
  out = it->get<int64_t>();
  return ok();
}

// Missing fields stay empty or zero here; the unwrap functions reject them later.
Result<VaultWrappedKey> readWrap(const json& value, std::string_view key) {
  if (!value.is_object()) return headerTypeError(key);
  VaultWrappedKey wrap;
  ZV_TRY(readString(value, "kdf", wrap.KDF));
  ZV_TRY(readInteger(value, "iterations", wrap.Iterations));
  ZV_TRY(readString(value, "salt", wrap.Salt));
  ZV_TRY(readString(value, "nonce", wrap.Nonce));
  ZV_TRY(readString(value, "ciphertext", wrap.Ciphertext));
  return wrap;
}

// An Iterations of 0 and an empty salt are left out, which is how a recovery wrap (which sets
// neither) is written; parsing reads their absence back as 0 and empty.
ordered_json wrapToJson(const VaultWrappedKey& wrap) {
  ordered_json o = ordered_json::object();
  o["kdf"] = wrap.KDF;
  if (wrap.Iterations != 0) o["iterations"] = wrap.Iterations;
  if (!wrap.Salt.empty()) o["salt"] = wrap.Salt;
  o["nonce"] = wrap.Nonce;
  o["ciphertext"] = wrap.Ciphertext;
  return o;
}

}  // namespace

Result<std::string> encodeVaultHeaderV3(const VaultHeaderV3& header) {
  // ordered_json keeps insertion order, so the keys always come out as version, file_id,
  // chunk_size, archive_nonce, password_wrap, then recovery_wrap if present.
  ordered_json o = ordered_json::object();
  o["version"] = header.Version;
  o["file_id"] = header.FileID;
  o["chunk_size"] = header.ChunkSize;
  o["archive_nonce"] = header.ArchiveNonce;
  o["password_wrap"] = wrapToJson(header.PasswordWrap);
  if (header.RecoveryWrap) o["recovery_wrap"] = wrapToJson(*header.RecoveryWrap);
  std::string text;
  try {
    text = o.dump();
  } catch (const ordered_json::exception& e) {
    // Only text that is not UTF-8 gets here; our own fields are ASCII.
    return Error::format(std::string("vault header: ") + e.what());
  }
  // This is the same bound readVaultHeaderV3FromReader puts on the stored length, so any text
  // accepted here can be read back.
  if (text.empty() || text.size() > kMaxHeaderLength) {
    return Error::format("加密头信息过大。");
  }
  return text;
}

Result<VaultHeaderV3> parseVaultHeaderV3(std::string_view text) {
  json root;
  try {
    // A plain json object is enough for reading, since key order does not matter there.
    root = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return Error::format(std::string("vault header: ") + e.what());
  }
  if (!root.is_object()) return Error::format("vault header: not a JSON object");

  VaultHeaderV3 header;
  // Nothing is validated here; the version, file_id and archive_nonce checks happen in
  // readVaultHeaderV3FromReader, and the wrap fields are checked at unwrap time.
  ZV_TRY(readInteger(root, "version", header.Version));
  ZV_TRY(readString(root, "file_id", header.FileID));
  ZV_TRY(readInteger(root, "chunk_size", header.ChunkSize));
  ZV_TRY(readString(root, "archive_nonce", header.ArchiveNonce));
  // Without password_wrap the default wrap stays, with an empty KDF that unwrapFileKeyWithPassword
  // refuses as "bad vault".
  if (auto it = root.find("password_wrap"); it != root.end() && !it->is_null()) {
    ZV_ASSIGN_OR_RETURN(header.PasswordWrap, readWrap(*it, "password_wrap"));
  }
  if (auto it = root.find("recovery_wrap"); it != root.end() && !it->is_null()) {
    ZV_ASSIGN_OR_RETURN(header.RecoveryWrap, readWrap(*it, "recovery_wrap"));
  }
  return header;
}

Result<VaultHeaderV3> readVaultHeaderV3FromReader(ByteSource& reader) {
  // The layout is a 5-byte prefix, a 4-byte little-endian length, then that many bytes of JSON.
  std::array<uint8_t, kVaultPrefixSize> prefix;
  ZV_TRY(readFull(reader, prefix.data(), prefix.size()));
  if (!hasVaultPrefix(prefix.data(), kV3Digit)) return badVault();

  std::array<uint8_t, 4> length;
  ZV_TRY(readFull(reader, length.data(), length.size()));
  const uint32_t h = getLE32(length.data());
  // The length is checked before the string is allocated, so a damaged length cannot request a
  // large buffer. For example 131073 or 0 gives "bad vault".
  if (h == 0 || h > kMaxHeaderLength) return badVault();

  std::string text(h, '\0');
  ZV_TRY(readFull(reader, reinterpret_cast<uint8_t*>(text.data()), text.size()));
  ZV_ASSIGN_OR_RETURN(VaultHeaderV3 header, parseVaultHeaderV3(text));
  // chunk_size and the wraps are not checked here.
  if (header.Version != kHeaderVersion || header.FileID.empty() || header.ArchiveNonce.empty()) {
    return badVault();
  }
  return header;
}

Result<VaultHeaderV3> readVaultHeaderV3(const std::string& path, fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(fs::File file, fsys.openRead(path));
  return readVaultHeaderV3FromReader(file);
}

// Decoding errors pass through unchanged; only a length mismatch becomes "bad vault".
Result<Bytes> decodeFixedB64(std::string_view text, size_t n) {
  ZV_ASSIGN_OR_RETURN(Bytes decoded, decodeBase64RawStd(text));
  if (decoded.size() != n) return badVault();
  return decoded;
}

Result<Bytes> sealSmall(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData) {
  ZV_ASSIGN_OR_RETURN(crypto::Aes256Gcm gcm, crypto::Aes256Gcm::create(key));
  // The output is the plaintext followed by the tag; a 32-byte file key gives 48 bytes.
  Bytes sealed(plaintext.size() + crypto::kTagSize);
  ZV_TRY(gcm.seal(nonce, plaintext, associatedData, sealed.data()));
  return sealed;
}

// A wrap's tag that does not verify is the one sure sign of a wrong credential: the key
// made from it is the only input the caller chose.
Result<SecureBytes> openSmall(ByteView key, ByteView nonce, ByteView ciphertext,
                              ByteView associatedData) {
  ZV_ASSIGN_OR_RETURN(crypto::Aes256Gcm gcm, crypto::Aes256Gcm::create(key));
  // Room for the whole input, so that even a sealed text shorter than the tag hands the
  // cipher a valid buffer; the cipher itself refuses it.
  SecureBytes plain(ciphertext.size() + 1);
  // Only a tag that fails to verify becomes WrongKey (through keyOpened); other errors keep their
  // kind.
  ZV_TRY(keyOpened(gcm.open(nonce, ciphertext, associatedData, plain.data())));
  // This is reached only after a successful open, so the input was at least a tag long. For
  // example 48 sealed bytes leave 32.
  plain.resize(ciphertext.size() - crypto::kTagSize);
  // A tag that verifies but a length that is not a key is damage, not a wrong credential.
  if (plain.size() != crypto::kKeySize) return badVault();
  return plain;
}

Result<VaultWrappedKey> wrapFileKeyWithPassword(std::string_view fileID, std::string_view password,
                                                ByteView fileKey, uint32_t iterations) {
  // A fresh salt and nonce are drawn for each wrap, so wrapping the same key twice gives different
  // text.
  const Bytes salt = randomBytes(kSaltSize);
  // The count is stored exactly as given, so the unwrap derives with the same number of rounds.
  const SecureBytes key = crypto::pbkdf2SHA256(password, salt, iterations, crypto::kKeySize);
  const Bytes nonce = randomBytes(crypto::kNonceSize);
  ZV_ASSIGN_OR_RETURN(Bytes sealed, sealSmall(key, nonce, fileKey,
                                              asBytes(wrapAssociatedData("password", fileID))));
  VaultWrappedKey wrap;
  wrap.KDF = kPasswordKDF;
  wrap.Iterations = iterations;
  wrap.Salt = base64RawStd(salt);
  wrap.Nonce = base64RawStd(nonce);
  wrap.Ciphertext = base64RawStd(sealed);
  return wrap;
}

Result<VaultWrappedKey> wrapFileKeyWithRecoverySecret(std::string_view fileID,
                                                      std::string_view secret, ByteView fileKey) {
  // The recovery key is the plain SHA-256 of the secret, with no salt or rounds; the stack copy of
  // the digest is zeroed once it has been copied into SecureBytes.
  crypto::Digest digest = crypto::sha256(asBytes(secret));
  const SecureBytes key(digest.begin(), digest.end());
  secureZero(digest.data(), digest.size());
  const Bytes nonce = randomBytes(crypto::kNonceSize);
  ZV_ASSIGN_OR_RETURN(Bytes sealed, sealSmall(key, nonce, fileKey,
                                              asBytes(wrapAssociatedData("recovery", fileID))));
  VaultWrappedKey wrap;
  // Iterations and Salt stay unset, so wrapToJson omits them both.
  wrap.KDF = kRecoveryKDF;
  wrap.Nonce = base64RawStd(nonce);
  wrap.Ciphertext = base64RawStd(sealed);
  return wrap;
}

Result<SecureBytes> unwrapFileKeyWithPassword(std::string_view fileID, std::string_view password,
                                              const VaultWrappedKey& wrap) {
  // Zero and negative counts are refused first; the cast to uint32 below is in range because
  // acceptable counts are at most 10,000,000.
  if (wrap.KDF != kPasswordKDF || wrap.Iterations <= 0) return badVault();
  if (!storedIterationsAcceptable(static_cast<uint64_t>(wrap.Iterations))) return badVault();
  ZV_ASSIGN_OR_RETURN(Bytes salt, decodeFixedB64(wrap.Salt, kSaltSize));
  ZV_ASSIGN_OR_RETURN(Bytes nonce, decodeFixedB64(wrap.Nonce, crypto::kNonceSize));
  // The ciphertext has no fixed size here; openSmall checks the length of the result.
  ZV_ASSIGN_OR_RETURN(Bytes sealed, decodeBase64RawStd(wrap.Ciphertext));
  const SecureBytes key = crypto::pbkdf2SHA256(password, salt, static_cast<uint32_t>(wrap.Iterations),
                                               crypto::kKeySize);
  // The associated data must match what the wrap was sealed with: the same fileID and the
  // "password" purpose.
  return openSmall(key, nonce, sealed, asBytes(wrapAssociatedData("password", fileID)));
}

Result<SecureBytes> unwrapFileKeyWithRecoverySecret(std::string_view fileID,
                                                    std::string_view secret,
                                                    const VaultWrappedKey& wrap) {
  if (wrap.KDF != kRecoveryKDF) return badVault();
  ZV_ASSIGN_OR_RETURN(Bytes nonce, decodeFixedB64(wrap.Nonce, crypto::kNonceSize));
  ZV_ASSIGN_OR_RETURN(Bytes sealed, decodeBase64RawStd(wrap.Ciphertext));
  // The key is derived the same way as in wrapFileKeyWithRecoverySecret.
  crypto::Digest digest = crypto::sha256(asBytes(secret));
  const SecureBytes key(digest.begin(), digest.end());
  secureZero(digest.data(), digest.size());
  return openSmall(key, nonce, sealed, asBytes(wrapAssociatedData("recovery", fileID)));
}

Result<SecureBytes> unwrapFileKeyFromHeader(const VaultHeaderV3& header,
                                            std::string_view credential, bool isRecovery) {
  if (isRecovery) {
    // Asking for recovery on a header without a recovery wrap is "bad vault", not WrongKey.
    if (!header.RecoveryWrap) return badVault();
    return unwrapFileKeyWithRecoverySecret(header.FileID, credential, *header.RecoveryWrap);
  }
  // PasswordWrap always holds a value; when the header had none, its empty KDF is refused in
  // unwrapFileKeyWithPassword.
  return unwrapFileKeyWithPassword(header.FileID, credential, header.PasswordWrap);
}

}  // namespace zv
