/*
 * Derives two subkeys from a 64-hex-digit server key, each an HMAC-SHA-256 of the raw key under
 * its own label: one seals recovery secrets with AES-256-GCM, the other makes keyed hashes of
 * codes. A sealed value is base64 of a version byte, a random nonce, the ciphertext and the tag,
 * with the file ID and email bound in as associated data. open takes that layout apart and fails
 * if the version, tag, file ID or email differ. The permission bits of a secret file are checked
 * before the file is read.
 */
#include "service/server_key.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "base/encoding.h"
#include "crypto/crypto.h"

namespace zv::service {
namespace {

// Written as the first byte of every sealed value; open refuses any other value.
constexpr uint8_t kSealVersion = 1;

std::string aad(std::string_view fileID, std::string_view email) {
  // Both parts have fixed or checked forms without NUL, so the join is unambiguous.
  std::string s(fileID);
  // The NUL separator keeps ("ab","c") and ("a","bc") from producing the same associated data.
  s += '\0';
  s += email;
  return s;
}

// The server key is the HMAC key and the label is the message, so each label yields its own
// 32-byte subkey.
SecureBytes derive(ByteView key, std::string_view label) {
  const crypto::Digest d = crypto::hmacSHA256(key, asBytes(label));
  return SecureBytes(d.begin(), d.end());
}

// Accepts either letter case and returns -1 for anything that is not a hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Status checkSecretFile(const std::string& path) {
  struct stat st {};
  // A missing or unreachable file fails here, before any read is attempted.
  if (::stat(path.c_str(), &st) != 0) return Error::system("cannot read " + path);
  // Write by group or others is refused, and so is read by others; read by the group passes.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    return Error::refused(path + " holds a secret but can be changed by other users; allow only its owner to "
                                 "write it (chmod go-w " + path + ")");
  }
  if (st.st_mode & S_IROTH) {
    return Error::refused(path + " holds a secret but can be read by every user; allow only the service "
                                 "(chmod o-r " + path + ")");
  }
  return ok();
}

Result<std::string> readSecretFile(const std::string& path) {
  ZV_TRY(checkSecretFile(path));
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::system("cannot read " + path);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

Result<ServerKey> ServerKey::load(const std::string& path) {
  ZV_ASSIGN_OR_RETURN(std::string text, readSecretFile(path));
  auto key = fromHex(text);
  // The text is wiped whether or not parsing succeeded; a returned key holds only its derived
  // subkeys.
  wipe(text);
  if (!key) return Error::format(path + ": " + key.error().text());
  return key;
}

Result<ServerKey> ServerKey::fromHex(std::string_view hex) {
  // The length is checked first, which keeps the indexes 2*i and 2*i+1 in range in the loop.
  if (hex.size() != 2 * crypto::kKeySize) return Error::format("the server key must be 64 hexadecimal digits");
  SecureBytes raw(crypto::kKeySize);
  for (size_t i = 0; i < raw.size(); ++i) {
    const int hi = hexValue(hex[2 * i]), lo = hexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return Error::format("the server key must be 64 hexadecimal digits");
    // For example, the digits "a7" give 10<<4 | 7 = 167.
    raw[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  ServerKey k;
  k.sealKey_ = derive(raw, "zorvane-recovery secret seal v1");
  k.codeKey_ = derive(raw, "zorvane-recovery code hash v1");
  return k;
}

std::string ServerKey::seal(std::string_view fileID, std::string_view email, std::string_view secret) const {
  auto cipher = crypto::Aes256Gcm::create(sealKey_);
  if (!cipher) std::abort();  // a 32-byte key always makes a cipher
  // The buffer holds one version byte, the nonce, ciphertext as long as the secret, and the tag.
  Bytes out(1 + crypto::kNonceSize + secret.size() + crypto::kTagSize);
  out[0] = kSealVersion;
  // A fresh random nonce per call means sealing the same secret twice gives two different strings.
  crypto::randomBytes(out.data() + 1, crypto::kNonceSize);
  const ByteView nonce(out.data() + 1, crypto::kNonceSize);
  const std::string ad = aad(fileID, email);
  if (!cipher->seal(nonce, asBytes(secret), asBytes(ad), out.data() + 1 + crypto::kNonceSize)) std::abort();
  return base64RawStd(out);
}

Result<std::string> ServerKey::open(std::string_view fileID, std::string_view email, std::string_view sealed) const {
  ZV_ASSIGN_OR_RETURN(Bytes raw, decodeBase64RawStd(sealed));
  // The shortest acceptable value is the version byte, the nonce and the tag around an empty
  // ciphertext.
  if (raw.size() < 1 + crypto::kNonceSize + crypto::kTagSize || raw[0] != kSealVersion) {
    return Error::format("bad sealed secret");
  }
  ZV_ASSIGN_OR_RETURN(auto cipher, crypto::Aes256Gcm::create(sealKey_));
  const ByteView nonce(raw.data() + 1, crypto::kNonceSize);
  const ByteView body(raw.data() + 1 + crypto::kNonceSize, raw.size() - 1 - crypto::kNonceSize);
  // The plaintext is as long as the body without its tag.
  std::string secret(body.size() - crypto::kTagSize, '\0');
  const std::string ad = aad(fileID, email);
  // Fails when the tag does not verify, for example when the file ID or email differs from the
  // pair the secret was sealed with.
  ZV_TRY(cipher.open(nonce, body, asBytes(ad), reinterpret_cast<uint8_t*>(secret.data())));
  return secret;
}

std::string ServerKey::codeHash(std::string_view subject, std::string_view code) const {
  std::string message(subject);
  // The same NUL separator as the associated data keeps subject and code from running into each
  // other.
  message += '\0';
  message += code;
  return hexLower(crypto::hmacSHA256(codeKey_, asBytes(message)));
}

}  // namespace zv::service
