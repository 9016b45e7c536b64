// The vault file, version 3: "ZVGO3", a JSON header with the wrapped file key, and the
// chunked, encrypted archive stream as its body.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/io.h"
#include "base/result.h"
#include "vault/items.h"

namespace zv {

// What the lock flow registers with the recovery service when a recovery wrap was made.
struct RecoveryRegistration {
  std::string FileID;
  std::string RecoverySecret;
};

// Writes a complete vault of `items` at `path` (created exclusively, hidden, 0600). The
// file is durable on disk (flushed) when this returns without error. With withRecovery a
// recovery wrap is made and its registration returned.
Result<std::optional<RecoveryRegistration>> encryptArchiveStreamV3(
    const std::string& path, const std::vector<Item>& items, const std::string& password,
    bool withRecovery, fs::FileSystem& fsys);
// The writer the lock flow calls: the newest version.
Result<std::optional<RecoveryRegistration>> encryptArchiveStream(
    const std::string& path, const std::vector<Item>& items, const std::string& password,
    bool withRecovery, fs::FileSystem& fsys);

// Restores the version-3 vault that `reader` delivers from offset 0 into `dir` (absolute).
Result<std::vector<RestoreItem>> decryptArchiveV3ToDir(ByteSource& reader, const std::string& dir,
                                                       const std::string& credential,
                                                       bool isRecovery, fs::FileSystem& fsys);

struct VaultIdentity {
  std::string fileID;
  bool hasRecoveryWrap = false;
};
// The header's file_id and whether a recovery wrap is present; "bad vault" for any other version.
Result<VaultIdentity> vaultFileID(const std::string& path, fs::FileSystem& fsys);

}  // namespace zv
