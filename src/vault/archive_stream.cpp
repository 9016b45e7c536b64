#include "vault/archive_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "base/endian.h"
#include "base/paths.h"
#include "crypto/crypto.h"
#include "platform/fs.h"
#include "vault/restored_file_writer.h"

namespace zv {

namespace {

constexpr char kMagic[6] = {'Z', 'V', 'A', 'R', 'C', '1'};
constexpr uint8_t kEndMarker = 0;
constexpr uint8_t kTypeDir = 1;
constexpr uint8_t kTypeFile = 2;
constexpr size_t kEntryHeaderSize = 25;
constexpr size_t kMaxNameLength = 65535;
// Restoring reads from the chunk reader: with room for a whole sealed chunk of the size our
// vaults use, it reads each chunk of a large file straight into one buffer, reused for every
// file, and opens it there, without a copy of its own. Content is streamed, never held whole.
constexpr size_t kRestoreBufferSize = (1 << 20) + crypto::kTagSize;
constexpr int64_t kMinRestoreBufferSize = 4096;

const char kTextPathTooLong[] = "文件路径过长，无法加密。";
const char kTextUnsafePath[] = "恢复数据包含不安全路径。";
const char kTextTrailingData[] = "恢复数据格式无效。";
const char kTextNameNotRestorable[] = "文件名无法安全保存：";

// The name as stored: '/' separators whatever the walk produced.
std::string slashed(std::string_view rel) {
  std::string name(rel);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// Copies exactly `size` bytes of the open file into sink. The entry header already
// promised that many bytes, so a file that has become shorter or longer since the walk
// recorded its size fails here: more or fewer bytes would make the rest of the stream
// unreadable. The sink reads the file into its own buffer.
Status copyRecordedSize(fs::File& f, std::string_view rel, int64_t size, ByteSink& sink) {
  uint64_t left = static_cast<uint64_t>(size);
  while (left > 0) {
    auto r = sink.writeFrom(f, static_cast<size_t>(std::min<uint64_t>(left, std::numeric_limits<size_t>::max())));
    if (!r) {
      if (r.error().is(ErrorKind::EndOfStream)) return fileChangedWhileLocking(rel);
      return r.error();
    }
    left -= *r;
  }
  uint8_t extra;
  auto r = f.read(&extra, 1);
  if (r) return fileChangedWhileLocking(rel);
  if (!r.error().is(ErrorKind::EndOfStream)) return r.error();
  return ok();
}

Status archiveFile(const Item& item, std::string_view rel, ByteSink& sink, fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(fs::File f, fsys.openRead(item.abs()));
  Status copied = copyRecordedSize(f, rel, item.info.size, sink);
  Status closed = f.close();
  if (!copied) return copied.error();
  return closed;
}

// After the end marker the source must end: anything more means the stream is not what
// a writer produces.
Status expectEndAfterMarker(ByteSource& src) {
  uint8_t extra;
  auto r = src.read(&extra, 1);
  if (r) return Error::format(kTextTrailingData);  // a byte, or (against the contract) nothing
  if (r.error().is(ErrorKind::EndOfStream)) return ok();
  return r.error();
}

}  // namespace

Error fileChangedWhileLocking(std::string_view rel) {
  return Error::refused("文件在加密过程中被修改：" + std::string(rel));
}

Status writeArchiveHeader(ByteSink& sink, uint8_t type, std::string_view rel, uint32_t mode,
                          int64_t modTimeNs, int64_t size) {
  const std::string name = slashed(rel);
  if (name.empty() || name.size() > kMaxNameLength) return Error::refused(kTextPathTooLong);
  // Every name must come back as itself: a name the reader would refuse or alter (a POSIX
  // directory named "c:", say) would make the whole vault unrestorable or rename the entry,
  // so the lock fails before anything is deleted.
  if (auto back = safeArchiveRel(name); !back || *back != name) {
    return Error::refused(std::string(kTextNameNotRestorable) + name);
  }
  // A negative size could not be read back; the walk never records one.
  if (size < 0) return Error::format("bad archive entry");
  uint8_t h[kEntryHeaderSize];
  h[0] = type;
  putLE32(h + 1, static_cast<uint32_t>(name.size()));
  putLE32(h + 5, mode);
  putLE64(h + 9, static_cast<uint64_t>(modTimeNs));
  putLE64(h + 17, static_cast<uint64_t>(size));
  ZV_TRY(sink.write(h, sizeof h));
  return sink.write(asBytes(name));
}

Status writeArchiveStream(ByteSink& sink, const std::vector<Item>& items, fs::FileSystem& fsys) {
  ZV_TRY(sink.write(asBytes(std::string_view(kMagic, sizeof kMagic))));
  for (const Item& item : items) {
    const int64_t modTime = nanosFromTimestamp(item.info.mtime);
    if (item.isDir) {
      ZV_TRY(writeArchiveHeader(sink, kTypeDir, item.rel, item.info.mode, modTime, 0));
      continue;
    }
    ZV_TRY(writeArchiveHeader(sink, kTypeFile, item.rel, item.info.mode, modTime, item.info.size));
    ZV_TRY(archiveFile(item, slashed(item.rel), sink, fsys));
  }
  const uint8_t end = kEndMarker;
  return sink.write(&end, 1);
}

Result<std::string> safeArchiveRel(std::string_view name) {
  const Error unsafe = Error::refused(kTextUnsafePath);
  if (name.empty() || name.find('\0') != std::string_view::npos) return unsafe;
  // Windows rules on every build: a vault must restore the same on both, and a name that
  // would escape on Windows (drive letters, "\\server\share", '\' separators) is refused
  // everywhere.
  std::string cleaned = path::cleanWindows(name);
  // A name that starts at a root ("\\x") is no relative path either, even where it is
  // not absolute by the drive-letter or network-path rules.
  if (path::isAbsoluteWindows(cleaned) || cleaned.starts_with('\\') || cleaned == "." ||
      cleaned == ".." || cleaned.starts_with("..\\")) {
    return unsafe;
  }
  return slashed(cleaned);
}

Result<std::vector<RestoreItem>> extractArchiveStream(ByteSource& src, const std::string& dir,
                                                      fs::FileSystem& fsys) {
  uint8_t magic[sizeof kMagic];
  ZV_TRY(readFull(src, magic, sizeof magic));
  if (std::memcmp(magic, kMagic, sizeof kMagic) != 0) return Error::format("bad archive");
  ZV_ASSIGN_OR_RETURN(const std::string absDir, fsys.absolutePath(dir));
  const std::string root = path::clean(absDir);

  std::vector<RestoreItem> items;
  Bytes buf;  // grows with the largest file so far
  // The directory that holds the last file: the files of one directory follow each other,
  // and their common parent needs making only once.
  std::string madeParent;
  RestoredFileWriter files(fsys);
  std::string name;
  for (;;) {
    uint8_t type;
    // A stream without its end marker ends here with the source's end-of-stream error.
    ZV_TRY(readFull(src, &type, 1));
    if (type == kEndMarker) {
      ZV_TRY(expectEndAfterMarker(src));
      ZV_TRY(files.finish());
      return items;
    }
    uint8_t h[kEntryHeaderSize - 1];
    ZV_TRY(readFull(src, h, sizeof h));
    const uint32_t nameLength = getLE32(h);
    const uint32_t mode = getLE32(h + 4);
    const int64_t modTime = static_cast<int64_t>(getLE64(h + 8));
    const int64_t size = static_cast<int64_t>(getLE64(h + 16));
    // The name is the only allocation the stream sizes itself; it is bounded here.
    if (nameLength == 0 || nameLength > kMaxNameLength || size < 0) {
      return Error::format("bad archive entry");
    }
    name.resize(nameLength);
    ZV_TRY(readFull(src, reinterpret_cast<uint8_t*>(name.data()), name.size()));
    // The name is checked before the type, so an unsafe name is reported as such whatever
    // the entry claims to be.
    ZV_ASSIGN_OR_RETURN(std::string rel, safeArchiveRel(name));
    const std::string target = path::join(root, path::fromSlash(rel));
    if (!path::isInside(root, target)) return Error::refused(kTextUnsafePath);

    if (type == kTypeDir) {
      // Owner rwx at least, whatever the stored bits say: a directory stored as 0555 could
      // not receive its own contents otherwise. The unlock flow gives it the stored bits
      // once everything is in place (the word is kept whole in the restored item).
      ZV_TRY(fsys.makeDirs(target, (mode & fs::kPermMask) | 0700));
      // Access time now, modification time from the entry; a failure costs only the time.
      (void)fsys.setTimes(target, timestampFromNanos(modTime));
    } else if (type == kTypeFile) {
      // As large as the file, up to room for a whole sealed chunk: a stream of small files
      // never pays for the large buffer (which, zeroed afresh for each of many small
      // archives, cost a fuzz target most of its time).
      const size_t want = static_cast<size_t>(std::clamp<int64_t>(size, kMinRestoreBufferSize, kRestoreBufferSize));
      if (buf.size() < want) buf.resize(want);
      if (std::string parent = path::dirName(target); parent != madeParent) {
        ZV_TRY(fsys.makeDirs(parent, 0755));
        madeParent = std::move(parent);
      }
      ZV_TRY(files.write(src, target, mode, size, timestampFromNanos(modTime), buf));
    } else {
      return Error::format("bad archive entry");
    }
    items.push_back({std::move(rel), mode, modTime, type == kTypeDir});
  }
}

}  // namespace zv
