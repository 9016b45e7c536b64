#include "folder/legacy_extract.h"

#include <vector>

#include "base/paths.h"
#include "vault/archive_stream.h"
#include "vault/zip_reader.h"

namespace zv {
namespace {

constexpr size_t kCopyBufferSize = 256 * 1024;
// ZIP directories are created as they always were, whatever bits the archive gives them.
constexpr uint32_t kZipDirPerm = 0755;

Error unsafePath() { return Error::refused("恢复数据包含不安全路径。"); }

// The entry's relative path by the archive stream's rules. On Windows a colon in a
// relative name names a drive or an alternate data stream, never a plain file.
Result<std::string> entryRel(const ZipEntry& entry, const std::string& root) {
  if (path::separator() == '\\' && entry.name.find(':') != std::string::npos) return unsafePath();
  ZV_ASSIGN_OR_RETURN(std::string rel, safeArchiveRel(entry.name));
  if (!path::isInside(root, path::join(root, path::fromSlash(rel)))) return unsafePath();
  return rel;
}

Status copyToEnd(ByteSource& src, ByteSink& dst, std::vector<uint8_t>& buffer) {
  for (;;) {
    auto n = src.read(buffer.data(), buffer.size());
    if (!n) {
      if (n.error().is(ErrorKind::EndOfStream)) return ok();
      return n.error();
    }
    ZV_TRY(dst.write(buffer.data(), *n));
  }
}

Status extractFile(ZipArchive& zip, const ZipEntry& entry, const std::string& target,
                   std::vector<uint8_t>& buffer, fs::FileSystem& fsys) {
  ZV_TRY(fsys.makeDirs(path::dirName(target), kZipDirPerm));
  ZV_ASSIGN_OR_RETURN(std::unique_ptr<ZipEntryData> data, zip.openEntry(entry));
  // Exclusive: two entries of one name fail at the second rather than overwrite.
  ZV_ASSIGN_OR_RETURN(fs::File file, fsys.createExclusive(target, entry.perm & fs::kPermMask));
  // The source reports a CRC or size mismatch when it reaches its end, so it is read to
  // the end, not for the recorded size.
  Status copied = copyToEnd(*data, file, buffer);
  Status dataClosed = data->close();
  Status fileClosed = file.close();
  ZV_TRY(copied);
  ZV_TRY(dataClosed);
  ZV_TRY(fileClosed);
  (void)fsys.setTimes(target, entry.modTime);
  return ok();
}

}  // namespace

Result<std::vector<RestoreItem>> extractZip(const std::string& zipPath, const std::string& dir,
                                            fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(ZipArchive zip, ZipArchive::open(zipPath, fsys));
  ZV_ASSIGN_OR_RETURN(std::string absolute, fsys.absolutePath(dir));
  const std::string root = path::clean(absolute);

  std::vector<std::string> rels;
  rels.reserve(zip.entries().size());
  for (const ZipEntry& entry : zip.entries()) {
    ZV_ASSIGN_OR_RETURN(std::string rel, entryRel(entry, root));
    rels.push_back(std::move(rel));
  }

  std::vector<RestoreItem> items;
  std::vector<uint8_t> buffer(kCopyBufferSize);
  for (size_t i = 0; i < rels.size(); ++i) {
    const ZipEntry& entry = zip.entries()[i];
    const std::string target = path::join(root, path::fromSlash(rels[i]));
    if (entry.isDir) {
      ZV_TRY(fsys.makeDirs(target, kZipDirPerm));
      items.push_back({rels[i], fs::kModeDir | kZipDirPerm, nanosFromTimestamp(entry.modTime), true});
    } else {
      ZV_TRY(extractFile(zip, entry, target, buffer, fsys));
      items.push_back({rels[i], entry.perm & fs::kPermMask, nanosFromTimestamp(entry.modTime), false});
    }
  }
  return items;
}

}  // namespace zv
