// A reader for ZIP files (the plaintext of version-1 vaults): stored and deflated entries,
// data descriptors, ZIP64, UTF-8 names, directory entries, extended timestamps. Every byte
// is untrusted: sizes are checked against the file, allocations are bounded, and a corrupt
// archive gives an error, never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/io.h"
#include "base/result.h"
#include "platform/fs.h"

namespace zv {

struct ZipEntry {
  std::string name;          // as stored ('/' separators), UTF-8
  bool isDir = false;        // the name ends in '/'
  uint32_t perm = 0644;      // permission bits as common ZIP readers derive them
  fs::Timestamp modTime;     // extended timestamp when present, else the MS-DOS time (as UTC)
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint16_t method = 0;       // 0 stored, 8 deflated
  uint32_t crc32 = 0;
  uint64_t localHeaderOffset = 0;
};

class ZipArchive {
 public:
  // Reads the central directory of the ZIP file at path.
  static Result<ZipArchive> open(const std::string& path);
  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // In central-directory order.
  const std::vector<ZipEntry>& entries() const;
  // A source of the entry's uncompressed bytes; its CRC-32 and size are checked when it
  // reaches its end (a mismatch is an error, kind Format).
  Result<std::unique_ptr<ByteSource>> openEntry(const ZipEntry& entry);

  struct Impl;

 private:
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv
