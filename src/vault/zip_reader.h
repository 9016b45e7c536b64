// A reader for ZIP files (the plaintext of version-1 vaults): stored and deflated entries,
// data descriptors, ZIP64, UTF-8 names, directory entries, extended timestamps. Every byte
// is untrusted: sizes are checked against the file, allocations are bounded, and a corrupt
// archive gives an error, never a crash. Errors about the archive's content have kind
// Format and short English texts beginning with "zip: "; those of the file system pass
// through unchanged.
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
  // As stored ('/' separators), as UTF-8: kept when it is valid UTF-8 (with or without the
  // UTF-8 flag), else read as code page 437, the DOS character set. Never empty, no NUL.
  std::string name;
  bool isDir = false;        // the name ends in '/'
  uint32_t perm = 0644;      // permission bits as common ZIP readers derive them
  fs::Timestamp modTime;     // extended timestamp when present, else the MS-DOS time (as UTC)
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint16_t method = 0;       // 0 stored, 8 deflated
  uint32_t crc32 = 0;
  uint64_t localHeaderOffset = 0;
};

// The uncompressed bytes of one entry.
class ZipEntryData : public ByteSource {
 public:
  // Ends the reading. An error says the data was not verified: it failed, or the reading
  // stopped before the end, where the checksum is compared.
  virtual Status close() = 0;
};

class ZipArchive {
 public:
  // Reads the central directory of the ZIP file at path and keeps the file open. An archive
  // with an encrypted entry or a compression method other than stored and deflated is
  // refused here, before a caller extracts any of it.
  static Result<ZipArchive> open(const std::string& path, fs::FileSystem& fsys);
  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  // In central-directory order.
  const std::vector<ZipEntry>& entries() const;
  // A source of the entry's uncompressed bytes, exactly uncompressedSize of them. The read
  // that would return the last bytes fails instead when the CRC-32 does not match or the
  // data goes on past the declared size, so a caller that stops at the size still learns;
  // an empty entry is checked here. Several sources may be open at once; the archive must
  // outlive them.
  Result<std::unique_ptr<ZipEntryData>> openEntry(const ZipEntry& entry);

  struct Impl;

 private:
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zv
