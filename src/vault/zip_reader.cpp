#include "vault/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "base/encoding.h"
#include "base/endian.h"

namespace zv {

struct ZipArchive::Impl {
  fs::File file;
  uint64_t size = 0;
  std::vector<ZipEntry> entries;
};

namespace {

// Record signatures and fixed sizes of the ZIP format (APPNOTE 6.3).
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr size_t kEndLen = 22;
constexpr size_t kZip64EndLen = 56;
constexpr size_t kZip64LocatorLen = 20;
constexpr size_t kCentralLen = 46;
constexpr size_t kLocalLen = 30;
constexpr size_t kMaxCommentLen = 0xFFFF;

constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kExtraTimestamp = 0x5455;
constexpr uint16_t kExtraUnicodePath = 0x7075;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagUtf8 = 0x0800;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

constexpr uint8_t kCreatorUnix = 3;
constexpr uint32_t kDosReadOnly = 0x01;

constexpr size_t kBufferSize = 64 * 1024;
// The most one read returns: zlib counts in 32-bit uInt.
constexpr uint64_t kMaxStep = 1u << 30;

Error notZip() { return Error::format("zip: not a valid zip file"); }
Error badDirectory() { return Error::format("zip: bad central directory"); }
Error badLocalHeader() { return Error::format("zip: bad local file header"); }
Error truncatedFile() { return Error::format("zip: unexpected end of file"); }

// offset + len <= limit, without overflowing.
bool fits(uint64_t offset, uint64_t len, uint64_t limit) {
  return offset <= limit && len <= limit - offset;
}

// Reads exactly n bytes at offset. The callers have checked the range against the file
// size, so an early end means the file shrank under us: still a format error, not a crash.
Status readAt(fs::File& file, uint64_t offset, uint8_t* p, size_t n) {
  ZV_TRY(file.seek(offset));
  if (auto r = readFull(file, p, n); !r) {
    if (r.error().is(ErrorKind::EndOfStream) || r.error().is(ErrorKind::UnexpectedEnd)) {
      return truncatedFile();
    }
    return r.error();
  }
  return ok();
}

uint32_t crc32Of(ByteView b, uint32_t crc = 0) {
  // zlib's crc32 takes a uInt length; names and buffers here are far below that.
  return static_cast<uint32_t>(::crc32(crc, b.data(), static_cast<uInt>(b.size())));
}

// The upper half of code page 437, the character set of DOS-made archives.
constexpr std::array<uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

std::string cp437ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (char ch : s) {
    const auto c = static_cast<uint8_t>(ch);
    appendUtf8(c < 0x80 ? c : kCp437High[c - 0x80], out);
  }
  return out;
}

// Names are UTF-8 inside the program. The UTF-8 flag is not enough to go by: Info-ZIP on
// Unix writes UTF-8 bytes without it, while DOS and older Windows tools write code page
// 437 without it. Valid UTF-8 is kept as it is; anything else can only be code page 437.
std::string decodeName(std::string_view raw) {
  if (isValidUtf8(raw)) return std::string(raw);
  return cp437ToUtf8(raw);
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The MS-DOS date and time carry no time zone. The writer's zone is unknown to us, so the
// value is read as UTC rather than in whatever zone this machine happens to be in.
// Out-of-range fields of broken writers (month 0, day 0) are pulled into range; hours,
// minutes and seconds beyond their range simply carry over.
int64_t dosTimeToUnix(uint16_t date, uint16_t time) {
  const int64_t year = 1980 + (date >> 9);
  const int64_t month = std::clamp<int64_t>(date >> 5 & 0x0F, 1, 12);
  const int64_t day = std::max<int64_t>(date & 0x1F, 1);
  const int64_t secs = (time >> 11) * 3600 + (time >> 5 & 0x3F) * 60 + (time & 0x1F) * 2;
  return daysFromCivil(year, month, day) * 86400 + secs;
}

// One record of the central directory with its extra fields applied.
struct CentralRecord {
  ZipEntry entry;
  uint16_t flags = 0;
};

// Parses the central directory header at dir[pos]; advances pos past it.
Result<CentralRecord> parseCentral(ByteView dir, size_t& pos) {
  if (dir.size() - pos < kCentralLen) return badDirectory();
  const uint8_t* h = dir.data() + pos;
  if (getLE32(h) != kCentralSig) return badDirectory();
  const size_t nameLen = getLE16(h + 28);
  const size_t extraLen = getLE16(h + 30);
  const size_t commentLen = getLE16(h + 32);
  if (dir.size() - pos - kCentralLen < nameLen + extraLen + commentLen) return badDirectory();

  CentralRecord rec;
  ZipEntry& e = rec.entry;
  const uint8_t creator = h[5];
  rec.flags = getLE16(h + 8);
  e.method = getLE16(h + 10);
  const uint16_t dosTime = getLE16(h + 12);
  const uint16_t dosDate = getLE16(h + 14);
  e.crc32 = getLE32(h + 16);
  e.compressedSize = getLE32(h + 20);
  e.uncompressedSize = getLE32(h + 24);
  const uint16_t diskStart = getLE16(h + 34);
  const uint32_t externalAttrs = getLE32(h + 38);
  e.localHeaderOffset = getLE32(h + 42);

  const std::string_view rawName(reinterpret_cast<const char*>(h + kCentralLen), nameLen);
  ByteView extra = dir.subspan(pos + kCentralLen + nameLen, extraLen);
  pos += kCentralLen + nameLen + extraLen + commentLen;

  // The ZIP64 field holds, in this order, only those values whose 32-bit field is saturated.
  const bool needUncompressed = e.uncompressedSize == 0xFFFFFFFF;
  const bool needCompressed = e.compressedSize == 0xFFFFFFFF;
  const bool needOffset = e.localHeaderOffset == 0xFFFFFFFF;
  bool zip64Seen = false;
  std::optional<int64_t> extendedTime;
  std::optional<std::string> unicodeName;
  while (extra.size() >= 4) {
    const uint16_t tag = getLE16(extra.data());
    const size_t len = getLE16(extra.data() + 2);
    // Some writers pad the extra area; a field that runs past it ends the parsing.
    if (extra.size() - 4 < len) break;
    ByteView field = extra.subspan(4, len);
    extra = extra.subspan(4 + len);
    if (tag == kExtraZip64 && !zip64Seen) {
      zip64Seen = true;
      size_t at = 0;
      auto take = [&](uint64_t& v) -> bool {
        if (field.size() - at < 8) return false;
        v = getLE64(field.data() + at);
        at += 8;
        return true;
      };
      if ((needUncompressed && !take(e.uncompressedSize)) ||
          (needCompressed && !take(e.compressedSize)) ||
          (needOffset && !take(e.localHeaderOffset))) {
        return badDirectory();
      }
    } else if (tag == kExtraTimestamp && len >= 5 && (field[0] & 0x01)) {
      // Unsigned seconds, as newer writers use it: times past 2038 survive, times before
      // 1970 cannot be written by the MS-DOS fields either.
      extendedTime = getLE32(field.data() + 1);
    } else if (tag == kExtraUnicodePath && len > 5 && field[0] == 1 &&
               getLE32(field.data() + 1) == crc32Of(asBytes(rawName))) {
      // Info-ZIP's UTF-8 copy of the name, valid only while it matches the name it was
      // made for (a later rename by an older tool leaves a stale copy behind).
      std::string_view utf8(reinterpret_cast<const char*>(field.data() + 5), len - 5);
      if (isValidUtf8(utf8)) unicodeName = std::string(utf8);
    }
  }
  if ((needUncompressed || needCompressed || needOffset) && !zip64Seen) return badDirectory();
  if (diskStart != 0 && diskStart != 0xFFFF) {
    return Error::format("zip: multi-part archives are not supported");
  }

  if ((rec.flags & kFlagUtf8) || !unicodeName) {
    e.name = decodeName(rawName);
  } else {
    e.name = std::move(*unicodeName);
  }
  // A NUL would cut the name short at the system's file calls.
  if (e.name.empty() || e.name.find('\0') != std::string::npos) {
    return Error::format("zip: bad file name");
  }
  e.isDir = e.name.back() == '/';
  e.modTime = fs::Timestamp{extendedTime ? *extendedTime : dosTimeToUnix(dosDate, dosTime), 0};

  uint32_t perm = 0;
  if (creator == kCreatorUnix) perm = (externalAttrs >> 16) & fs::kPermMask;
  if (perm == 0) {
    if (e.isDir) {
      perm = 0755;
    } else {
      perm = (externalAttrs & kDosReadOnly) ? 0444 : 0644;
    }
  }
  e.perm = perm;
  return rec;
}

// Where the central directory is, from the end records.
struct DirectoryLocation {
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t count = 0;
  uint64_t end = 0;  // where the records after the directory begin
};

Result<DirectoryLocation> locateDirectory(fs::File& file, uint64_t fileSize) {
  if (fileSize < kEndLen) return notZip();
  // The end record sits in the last 22 bytes plus at most a 65535-byte comment.
  const size_t tailLen =
      static_cast<size_t>(std::min<uint64_t>(fileSize, kEndLen + kMaxCommentLen));
  const uint64_t tailStart = fileSize - tailLen;
  Bytes tail(tailLen);
  ZV_TRY(readAt(file, tailStart, tail.data(), tailLen));

  // Searching backwards, a record whose comment ends exactly at the end of the file wins;
  // failing that, the last one whose comment fits (some tools append bytes after it). A
  // comment may itself contain the signature, which is why the exact fit comes first.
  std::optional<size_t> found;
  for (size_t i = tailLen - kEndLen + 1; i-- > 0;) {
    if (getLE32(&tail[i]) != kEndSig) continue;
    const size_t commentLen = getLE16(&tail[i + 20]);
    if (i + kEndLen + commentLen == tailLen) {
      found = i;
      break;
    }
    if (!found && i + kEndLen + commentLen <= tailLen) found = i;
  }
  if (!found) return notZip();
  const uint8_t* end = &tail[*found];
  const uint64_t endPos = tailStart + *found;

  DirectoryLocation loc;
  const uint16_t disk = getLE16(end + 4);
  const uint16_t dirDisk = getLE16(end + 6);
  const uint16_t countHere = getLE16(end + 8);
  loc.count = getLE16(end + 10);
  loc.size = getLE32(end + 12);
  loc.offset = getLE32(end + 16);
  loc.end = endPos;

  // A ZIP64 locator right before the end record points to the ZIP64 end record, whose
  // 64-bit values replace the saturated 16- and 32-bit ones.
  bool zip64 = false;
  if (endPos >= kZip64LocatorLen) {
    uint8_t locator[kZip64LocatorLen];
    ZV_TRY(readAt(file, endPos - kZip64LocatorLen, locator, sizeof locator));
    if (getLE32(locator) == kZip64LocatorSig) {
      zip64 = true;
      const uint64_t recPos = getLE64(locator + 8);
      if (getLE32(locator + 4) != 0 || getLE32(locator + 16) > 1) {
        return Error::format("zip: multi-part archives are not supported");
      }
      if (!fits(recPos, kZip64EndLen, endPos - kZip64LocatorLen)) return notZip();
      uint8_t rec[kZip64EndLen];
      ZV_TRY(readAt(file, recPos, rec, sizeof rec));
      if (getLE32(rec) != kZip64EndSig) return notZip();
      if (getLE32(rec + 16) != 0 || getLE32(rec + 20) != 0 || getLE64(rec + 24) != getLE64(rec + 32)) {
        return Error::format("zip: multi-part archives are not supported");
      }
      loc.count = getLE64(rec + 32);
      loc.size = getLE64(rec + 40);
      loc.offset = getLE64(rec + 48);
      loc.end = recPos;
    }
  }
  if (!zip64 && (disk != 0 || dirDisk != 0 || countHere != loc.count)) {
    return Error::format("zip: multi-part archives are not supported");
  }
  if (!fits(loc.offset, loc.size, loc.end)) return badDirectory();
  // Every header takes at least 46 bytes, which bounds the count by the directory's size
  // (and so by the file's) before anything is allocated for it.
  if (loc.count > loc.size / kCentralLen) return badDirectory();
  return loc;
}

// The checks that every entry must pass before its data is read, whether it comes from our
// own directory or from a caller.
Status checkEntry(const ZipEntry& e, uint64_t fileSize) {
  if (e.method != kMethodStored && e.method != kMethodDeflated) {
    return Error::format("zip: unsupported compression method");
  }
  if (e.method == kMethodStored && e.compressedSize != e.uncompressedSize) {
    return Error::format("zip: bad stored entry size");
  }
  if (!fits(e.localHeaderOffset, kLocalLen, fileSize) || e.compressedSize > fileSize) {
    return badLocalHeader();
  }
  return ok();
}

// zlib's inflate state, released once.
class Inflater {
 public:
  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready_) inflateEnd(&strm_);
  }
  Status init() {
    // Negative window bits: raw deflate, as ZIP stores it (no zlib header or trailer).
    if (inflateInit2(&strm_, -MAX_WBITS) != Z_OK) return Error::system("zip: out of memory");
    ready_ = true;
    return ok();
  }
  z_stream& strm() { return strm_; }
  // Releases the state now, reporting what zlib says about it.
  Status end() {
    if (!ready_) return ok();
    ready_ = false;
    if (inflateEnd(&strm_) != Z_OK) return Error::format("zip: corrupt compressed data");
    return ok();
  }

 private:
  z_stream strm_{};
  bool ready_ = false;
};

// The uncompressed bytes of one entry. It reads its compressed bytes with seek+read, so
// several entries of one archive may be open at once; the archive must outlive it.
class EntrySource final : public ZipEntryData {
 public:
  EntrySource(fs::File& file, const ZipEntry& e, uint64_t dataPos)
      : file_(file),
        deflated_(e.method == kMethodDeflated),
        pos_(dataPos),
        inLeft_(e.compressedSize),
        outLeft_(e.uncompressedSize),
        expectedCrc_(e.crc32) {}

  Status init() {
    if (deflated_) {
      ZV_TRY(inflater_.init());
      in_ = std::make_unique<uint8_t[]>(kBufferSize);
    }
    // An empty entry is checked now: the caller may never read from it, since there is
    // nothing to read, and must still learn that it is broken.
    if (outLeft_ == 0) return finish();
    return ok();
  }

  Result<size_t> read(uint8_t* p, size_t n) override {
    if (closed_) return Error::format("zip: entry data is closed");
    if (failed_) return *failed_;
    if (outLeft_ == 0) return Error::endOfStream();
    auto r = deflated_ ? inflateSome(p, n) : copySome(p, n);
    if (!r) return fail(r.error());
    crc_ = crc32Of(ByteView(p, *r), crc_);
    outLeft_ -= *r;
    // The last bytes go out only together with the verdict on the whole entry, so that a
    // caller that stops after exactly the declared size still sees a bad checksum.
    if (outLeft_ == 0) {
      if (auto s = finish(); !s) return fail(s.error());
    }
    return *r;
  }

  Status close() override {
    if (closed_) return ok();
    closed_ = true;
    Status ended = inflater_.end();
    if (failed_) return *failed_;
    // The checksum is compared at the end of the data; before it nothing is verified.
    if (outLeft_ > 0) return Error::format("zip: entry closed before the end of its data");
    return ended;
  }

 private:
  Error fail(Error e) {
    failed_ = e;
    return e;
  }

  Result<size_t> copySome(uint8_t* p, size_t n) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>({n, outLeft_, kMaxStep}));
    ZV_TRY(readAt(file_, pos_, p, want));
    pos_ += want;
    inLeft_ -= want;
    return want;
  }

  Status refill() {
    z_stream& s = inflater_.strm();
    if (s.avail_in > 0 || inLeft_ == 0) return ok();
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBufferSize, inLeft_));
    ZV_TRY(readAt(file_, pos_, in_.get(), want));
    pos_ += want;
    inLeft_ -= want;
    s.next_in = in_.get();
    s.avail_in = static_cast<uInt>(want);
    return ok();
  }

  // Inflates into p; returns how many bytes came out (at least one).
  Result<size_t> inflateSome(uint8_t* p, size_t n) {
    z_stream& s = inflater_.strm();
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>({n, outLeft_, kMaxStep}));
    s.next_out = p;
    s.avail_out = static_cast<uInt>(want);
    while (s.avail_out == want) {
      if (streamEnded_) return Error::format("zip: entry is shorter than its declared size");
      ZV_TRY(step());
    }
    return want - s.avail_out;
  }

  // One call of inflate with fresh input if needed.
  Status step() {
    z_stream& s = inflater_.strm();
    ZV_TRY(refill());
    const bool hadInput = s.avail_in > 0;
    const int rc = inflate(&s, Z_NO_FLUSH);
    switch (rc) {
      case Z_STREAM_END:
        streamEnded_ = true;
        return ok();
      case Z_OK:
        return ok();
      case Z_BUF_ERROR:
        // No progress was possible: with the input used up, the stream is cut short. With
        // input and room for output zlib always progresses, so that case is corrupt data
        // rather than a reason to call again.
        if (!hadInput) return Error::format("zip: truncated compressed data");
        return Error::format("zip: corrupt compressed data");
      case Z_MEM_ERROR:
        return Error::system("zip: out of memory");
      default:
        return Error::format("zip: corrupt compressed data");
    }
  }

  // After the declared size: the deflate stream must end here, and the checksum match.
  Status finish() {
    if (deflated_) {
      z_stream& s = inflater_.strm();
      uint8_t extra;
      while (!streamEnded_) {
        s.next_out = &extra;
        s.avail_out = 1;
        ZV_TRY(step());
        // More data than declared: stop at the first surplus byte, so a small entry that
        // inflates to gigabytes costs nothing.
        if (s.avail_out == 0) return Error::format("zip: entry is larger than its declared size");
      }
    }
    if (crc_ != expectedCrc_) return Error::format("zip: checksum mismatch");
    return ok();
  }

  fs::File& file_;
  const bool deflated_;
  uint64_t pos_;       // next compressed byte in the file
  uint64_t inLeft_;    // compressed bytes not yet read
  uint64_t outLeft_;   // uncompressed bytes not yet returned
  const uint32_t expectedCrc_;
  uint32_t crc_ = 0;
  bool streamEnded_ = false;
  std::optional<Error> failed_;
  bool closed_ = false;
  Inflater inflater_;
  std::unique_ptr<uint8_t[]> in_;
};

}  // namespace

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(const std::string& path, fs::FileSystem& fsys) {
  auto impl = std::make_unique<Impl>();
  ZV_ASSIGN_OR_RETURN(impl->file, fsys.openRead(path));
  ZV_ASSIGN_OR_RETURN(impl->size, impl->file.size());
  ZV_ASSIGN_OR_RETURN(DirectoryLocation loc, locateDirectory(impl->file, impl->size));

  // The directory's size is bounded by the file's, so reading it whole is bounded too.
  Bytes dir(static_cast<size_t>(loc.size));
  if (!dir.empty()) ZV_TRY(readAt(impl->file, loc.offset, dir.data(), dir.size()));
  impl->entries.reserve(static_cast<size_t>(loc.count));
  size_t pos = 0;
  for (uint64_t i = 0; i < loc.count; ++i) {
    ZV_ASSIGN_OR_RETURN(CentralRecord rec, parseCentral(dir, pos));
    // Refused here rather than when the entry is read: the version-1 unlock extracts
    // straight into the user's folder, and an archive it cannot finish should fail before
    // anything is written.
    if (rec.flags & kFlagEncrypted) {
      return Error::format("zip: encrypted entries are not supported");
    }
    ZV_TRY(checkEntry(rec.entry, impl->size));
    impl->entries.push_back(std::move(rec.entry));
  }
  return ZipArchive(std::move(impl));
}

const std::vector<ZipEntry>& ZipArchive::entries() const { return impl_->entries; }

Result<std::unique_ptr<ZipEntryData>> ZipArchive::openEntry(const ZipEntry& entry) {
  ZV_TRY(checkEntry(entry, impl_->size));
  uint8_t h[kLocalLen];
  ZV_TRY(readAt(impl_->file, entry.localHeaderOffset, h, sizeof h));
  if (getLE32(h) != kLocalSig) return badLocalHeader();
  // The local header repeats the name and has its own extra field; only their lengths
  // matter here. Sizes and the checksum come from the central directory, which is where
  // they are when a data descriptor follows the data.
  if (getLE16(h + 6) & kFlagEncrypted) {
    return Error::format("zip: encrypted entries are not supported");
  }
  const uint64_t dataPos = entry.localHeaderOffset + kLocalLen + getLE16(h + 26) + getLE16(h + 28);
  if (!fits(dataPos, entry.compressedSize, impl_->size)) {
    return Error::format("zip: entry data lies outside the file");
  }
  auto src = std::make_unique<EntrySource>(impl_->file, entry, dataPos);
  ZV_TRY(src->init());
  return std::unique_ptr<ZipEntryData>(std::move(src));
}

}  // namespace zv
