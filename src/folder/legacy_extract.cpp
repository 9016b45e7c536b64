#include "folder/legacy_extract.h"

#include <vector>

#include "base/paths.h"
#include "folder/unlock.h"
#include "platform/fs.h"

namespace zv {
namespace {

constexpr size_t kCopyBufferSize = 256 * 1024;

Error unsafePath() { return Error::refused("恢复数据包含不安全路径。"); }

// The entry's place in the folder, or an error when the name would lead elsewhere. On
// Windows a colon in a relative name names a drive or an alternate data stream, never a
// plain file of the folder.
Result<std::string> entryTarget(const ZipEntry& entry, const std::string& root) {
  if (path::separator() == '\\' && entry.name.find(':') != std::string::npos) return unsafePath();
  std::string target = path::join(root, path::fromSlash(entry.name));
  if (!path::isInside(root, target)) return unsafePath();
  return target;
}

// target relative to root ('/' separators), root spelled either with or without a
// trailing separator.
std::string relativeTo(const std::string& root, const std::string& target) {
  size_t skip = root.size();
  if (!root.empty() && root.back() != path::separator()) ++skip;
  if (target.size() <= skip) return ".";
  return path::toSlash(target.substr(skip));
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
                   std::vector<uint8_t>& buffer) {
  ZV_TRY(fs::makeDirs(path::dirName(target), 0755));
  ZV_ASSIGN_OR_RETURN(std::unique_ptr<ByteSource> data, zip.openEntry(entry));
  // Exclusive: a name that appeared since the conflict check is never overwritten.
  ZV_ASSIGN_OR_RETURN(fs::File file, fs::createExclusive(target, entry.perm & fs::kPermMask));
  // The source reports a CRC or size mismatch when it reaches its end, so it is read to
  // the end, not for the recorded size.
  Status copied = copyToEnd(*data, file, buffer);
  data.reset();
  Status closed = file.close();
  ZV_TRY(copied);
  ZV_TRY(closed);
  (void)fs::setTimes(target, entry.modTime);
  return ok();
}

}  // namespace

Status checkRestoreConflicts(const std::vector<ZipEntry>& entries, const std::string& folder,
                             const std::string& root) {
  std::vector<std::string> conflicts;
  for (const ZipEntry& entry : entries) {
    ZV_ASSIGN_OR_RETURN(std::string target, entryTarget(entry, root));
    auto info = fs::lstat(target);
    if (info) {
      conflicts.push_back(relativeTo(root, target));
    } else if (!info.error().is(ErrorKind::NotFound)) {
      return info.error();
    }
  }
  if (!conflicts.empty()) return buildRestoreConflictError(std::move(conflicts));
  return ok();
}

Status extractZip(const std::string& zipPath, const std::string& folder) {
  ZV_ASSIGN_OR_RETURN(ZipArchive zip, ZipArchive::open(zipPath));
  ZV_ASSIGN_OR_RETURN(std::string absolute, fs::absolutePath(folder));
  const std::string root = path::clean(absolute);
  ZV_TRY(checkRestoreConflicts(zip.entries(), folder, root));

  std::vector<uint8_t> buffer(kCopyBufferSize);
  std::vector<std::string> written;
  for (const ZipEntry& entry : zip.entries()) {
    ZV_ASSIGN_OR_RETURN(std::string target, entryTarget(entry, root));
    if (entry.isDir) {
      ZV_TRY(fs::makeDirs(target, 0755));
      continue;
    }
    ZV_TRY(extractFile(zip, entry, target, buffer));
    written.push_back(std::move(target));
  }
  // The vault is deleted next; the extracted data must be on disk first.
  return fs::syncFiles(root, written);
}

}  // namespace zv
