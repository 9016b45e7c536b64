// The two vault formats that are only read: version 1 (one AES-GCM seal over a whole ZIP
// file) and version 2 (a fixed 42-byte header and the chunked stream). Private to the
// vault layer; public for its tests and fuzz targets.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "base/result.h"
#include "vault/items.h"

namespace zv {

// A version-1 vault is decrypted in one piece, so it has to fit in memory twice. Larger
// files are refused before anything is read: at most 4 GiB - 1 of sealed data, which is
// also the most that one AES-GCM call of the Windows cipher (a 32-bit length) can take.
constexpr uint64_t kMaxV1SealedSize = 0xFFFFFFFFu;
constexpr size_t kV1HeaderSize = 38;
constexpr size_t kV2HeaderSize = 42;

// The ZIP file inside a whole version-1 vault.
Result<Bytes> decryptVaultV1(ByteView vault, std::string_view password);

// Restores the version-2 vault that `reader` delivers from offset 0 into `dir`.
Result<std::vector<RestoreItem>> decryptArchiveV2ToDir(ByteSource& reader, const std::string& dir,
                                                       std::string_view password,
                                                       fs::FileSystem& fsys);

}  // namespace zv
