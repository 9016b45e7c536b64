// The server key and what it protects: recovery secrets are stored sealed under it, and
// codes are stored only as keyed hashes, so a copy of the database alone opens nothing.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace zv::service {

// Refuses a file holding a secret (the server key, a password, the TLS key) that users other
// than the service's may read, or anyone but its owner may change: a secret every user can
// read is none, and one that others can write lets them swap in a key of their own. The
// error names the file and the chmod that fixes it. Group read stays allowed (the service's
// own group, as the shipped deployment has it).
Status checkSecretFile(const std::string& path);

// Reads a file that holds a secret, checked with checkSecretFile first. Trailing line
// breaks are not part of the secret.
Result<std::string> readSecretFile(const std::string& path);

class ServerKey {
 public:
  // The file holds 32 bytes as 64 hexadecimal digits (`openssl rand -hex 32`).
  static Result<ServerKey> load(const std::string& path);
  static Result<ServerKey> fromHex(std::string_view hex);

  // AES-256-GCM under a key derived for this use, with the file identifier and email as
  // associated data, so a sealed secret cannot be moved to another registration. Text form
  // (base64 of version, nonce, ciphertext and tag) for either database.
  std::string seal(std::string_view fileID, std::string_view email, std::string_view secret) const;
  Result<std::string> open(std::string_view fileID, std::string_view email, std::string_view sealed) const;

  // HMAC-SHA-256 under a key derived for codes, over what the code was issued for and the
  // code itself; lowercase hexadecimal.
  std::string codeHash(std::string_view subject, std::string_view code) const;

 private:
  SecureBytes sealKey_;
  SecureBytes codeKey_;
};

}  // namespace zv::service
