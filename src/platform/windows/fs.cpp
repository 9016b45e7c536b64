// The file system on Windows. Every call takes the "\\?\" form of the path (see
// win::extendedPath), so long paths work and CON, NUL or "aux.txt" are ordinary names.
// Errors are captured from GetLastError right where the call fails.
#include "platform/fs.h"
#include "platform/fs_error.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "base/paths.h"
#include "platform/windows/fs.h"
#include "platform/windows/text.h"
#include "platform/windows/unique_handle.h"

namespace zv::fs {

using win::extendedPath;
using win::UniqueFileHandle;
using win::UniqueFindHandle;

namespace {

// FILETIME counts 100 ns ticks since 1601-01-01 UTC.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kUnixEpochTicks = 116'444'736'000'000'000;
// Reads and writes are split so that each count fits a DWORD.
constexpr size_t kMaxIo = 1u << 30;

ErrorKind kindOf(DWORD code) {
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ErrorKind::NotFound;
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return ErrorKind::Exists;
  if (code == ERROR_SHARING_VIOLATION) return ErrorKind::Busy;
  return ErrorKind::System;
}


// The wide "\\?\" form for a call; a NUL would end the wide string early and name some
// other file, so such a path is refused.
Result<std::wstring> widePath(std::string_view op, const std::string& path) {
  if (path.find('\0') != std::string::npos) return winError(op, path, ERROR_INVALID_NAME);
  std::wstring wide = extendedPath(path);
  if (wide.empty() && !path.empty()) return winError(op, path, ERROR_FILENAME_EXCED_RANGE);
  return wide;
}

Timestamp fromFileTime(const FILETIME& ft) {
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  const int64_t t = ticks - kUnixEpochTicks;
  // Floor division, so that times before 1970 keep a nanosecond part in 0..999999999.
  int64_t sec = t / kTicksPerSecond;
  int64_t rem = t % kTicksPerSecond;
  if (rem < 0) {
    rem += kTicksPerSecond;
    --sec;
  }
  return {sec, static_cast<int32_t>(rem * 100)};
}

// Times before 1601 or too far ahead for FILETIME have no representation.
bool toFileTime(Timestamp t, FILETIME* ft) {
  constexpr int64_t kMinSec = -kUnixEpochTicks / kTicksPerSecond;
  constexpr int64_t kMaxSec = (std::numeric_limits<int64_t>::max() - kUnixEpochTicks) / kTicksPerSecond - 1;
  if (t.sec < kMinSec || t.sec > kMaxSec || t.nsec < 0 || t.nsec > 999'999'999) return false;
  const int64_t ticks = t.sec * kTicksPerSecond + t.nsec / 100 + kUnixEpochTicks;
  if (ticks < 0) return false;
  ft->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return true;
}

bool isNameSurrogate(DWORD attrs, DWORD reparseTag) {
  return (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

FileInfo toFileInfo(DWORD attrs, DWORD sizeHigh, DWORD sizeLow, const FILETIME& mtime, DWORD reparseTag) {
  FileInfo info;
  info.mtime = fromFileTime(mtime);
  info.mode = (attrs & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
  if (isNameSurrogate(attrs, reparseTag)) {
    info.isLink = true;
    info.mode |= kModeSymlink;
  } else if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    // The read-only attribute of a folder does not protect its entries (Explorer uses it
    // to mark customised folders), so every directory is writable here.
    info.isDir = true;
    info.mode = 0777u | kModeDir;
  } else if (attrs & FILE_ATTRIBUTE_DEVICE) {
    info.isOther = true;
  } else {
    info.size = static_cast<int64_t>((static_cast<uint64_t>(sizeHigh) << 32) | sizeLow);
  }
  return info;
}

// The reparse tag of the entry itself, which only a directory search reports.
DWORD reparseTagOf(const std::wstring& wide) {
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(FindFirstFileW(wide.c_str(), &data));
  if (!find.valid()) return 0;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
}

DWORD attributesOf(const std::wstring& wide) { return GetFileAttributesW(wide.c_str()); }

// Deletes a file or a link, never what the link points to; a read-only file loses that
// attribute first, and gets it back when the deletion fails anyway.
Status removeEntry(const std::string& path, const std::wstring& wide, DWORD attrs) {
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    // A directory link or junction: removing the directory entry removes only the link.
    if (!RemoveDirectoryW(wide.c_str())) return winError("remove", path, GetLastError());
    return ok();
  }
  const bool readOnly = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !SetFileAttributesW(wide.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
    return winError("remove", path, GetLastError());
  }
  if (!DeleteFileW(wide.c_str())) {
    const DWORD code = GetLastError();
    if (readOnly) SetFileAttributesW(wide.c_str(), attrs);
    return winError("remove", path, code);
  }
  return ok();
}

// An open handle with the path it was opened as, for the errors.
class WinFile final : public File::Impl {
 public:
  WinFile(UniqueFileHandle handle, std::string path) : handle_(std::move(handle)), path_(std::move(path)) {}

  bool isOpen() const override { return handle_.valid(); }

  Result<size_t> read(uint8_t* p, size_t n) override {
    if (!isOpen()) return winError("read", path_, ERROR_INVALID_HANDLE);
    DWORD got = 0;
    if (!ReadFile(handle_.get(), p, static_cast<DWORD>(std::min(n, kMaxIo)), &got, nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return Error::endOfStream();
      return winError("read", path_, code);
    }
    if (got == 0) return Error::endOfStream();
    return static_cast<size_t>(got);
  }

  Status write(const uint8_t* p, size_t n) override {
    if (!isOpen()) return winError("write", path_, ERROR_INVALID_HANDLE);
    while (n > 0) {
      DWORD put = 0;
      if (!WriteFile(handle_.get(), p, static_cast<DWORD>(std::min(n, kMaxIo)), &put, nullptr)) {
        return winError("write", path_, GetLastError());
      }
      if (put == 0) return winError("write", path_, ERROR_WRITE_FAULT);
      p += put;
      n -= put;
    }
    return ok();
  }

  Status seek(uint64_t offset) override {
    if (!isOpen()) return winError("seek", path_, ERROR_INVALID_HANDLE);
    if (offset > static_cast<uint64_t>(std::numeric_limits<LONGLONG>::max())) {
      return winError("seek", path_, ERROR_NEGATIVE_SEEK);
    }
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_.get(), to, nullptr, FILE_BEGIN)) return winError("seek", path_, GetLastError());
    return ok();
  }

  Result<uint64_t> size() override {
    if (!isOpen()) return winError("stat", path_, ERROR_INVALID_HANDLE);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle_.get(), &size)) return winError("stat", path_, GetLastError());
    return static_cast<uint64_t>(size.QuadPart);
  }

  Status sync() override {
    if (!isOpen()) return winError("sync", path_, ERROR_INVALID_HANDLE);
    if (!FlushFileBuffers(handle_.get())) return winError("sync", path_, GetLastError());
    return ok();
  }

  Status close() override {
    if (!isOpen()) return winError("close", path_, ERROR_INVALID_HANDLE);
    // Released first: the handle is gone whatever CloseHandle reports.
    if (!CloseHandle(handle_.release())) return winError("close", path_, GetLastError());
    return ok();
  }

 private:
  UniqueFileHandle handle_;
  std::string path_;
};

Result<File> openFile(const std::string& path, DWORD access, DWORD disposition, DWORD attrs,
                      bool truncate = false) {
  ZV_ASSIGN_OR_RETURN(const std::wstring wide, widePath("open", path));
  UniqueFileHandle h(CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 disposition, attrs, nullptr));
  if (!h.valid()) {
    DWORD code = GetLastError();
    // A directory at the path answers "access denied"; for exclusive creation that is
    // simply something existing.
    if (disposition == CREATE_NEW && code == ERROR_ACCESS_DENIED &&
        attributesOf(wide) != INVALID_FILE_ATTRIBUTES) {
      code = ERROR_FILE_EXISTS;
    }
    return winError("open", path, code);
  }
  if (truncate && !SetEndOfFile(h.get())) return winError("truncate", path, GetLastError());
  return File(std::make_unique<WinFile>(std::move(h), path));
}

DWORD createAttributes(uint32_t perm) {
  return (perm & kOwnerWrite) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

}  // namespace

Error winError(std::string_view op, std::string_view path, DWORD code) {
  return fileSystemError(kindOf(code), op, path, win::systemErrorText(code));
}

Result<FileInfo> lstat(const std::string& path) {
  ZV_ASSIGN_OR_RETURN(const std::wstring wide, widePath("lstat", path));
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    return winError("lstat", path, GetLastError());
  }
  const DWORD tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? reparseTagOf(wide) : 0;
  return toFileInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, tag);
}

Result<std::vector<DirEntry>> listDir(const std::string& path) {
  ZV_ASSIGN_OR_RETURN(std::wstring pattern, widePath("open", path));
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  std::vector<DirEntry> entries;
  if (!find.valid()) {
    const DWORD code = GetLastError();
    // A drive root has no "." entry, so an empty one finds nothing at all.
    const DWORD attrs = attributesOf(extendedPath(path));
    if (code == ERROR_FILE_NOT_FOUND && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      return entries;
    }
    return winError("open", path, code);
  }
  for (;;) {
    const std::wstring_view name(data.cFileName);
    if (name != L"." && name != L"..") {
      const DWORD tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
      entries.push_back({win::narrow(name), toFileInfo(data.dwFileAttributes, data.nFileSizeHigh,
                                                       data.nFileSizeLow, data.ftLastWriteTime, tag)});
    }
    if (!FindNextFileW(find.get(), &data)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES) break;
      return winError("readdir", path, code);
    }
  }
  return entries;
}

Result<File> openRead(const std::string& path) {
  // Every file is read from start to end once: the cache manager reads further ahead.
  return openFile(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
}

Result<File> createExclusive(const std::string& path, uint32_t perm) {
  // The read-only attribute is set at creation; the handle keeps the write access it asked for.
  return openFile(path, GENERIC_WRITE, CREATE_NEW, createAttributes(perm));
}

Result<File> createTruncate(const std::string& path, uint32_t perm) {
  // OPEN_ALWAYS and an explicit truncation: CREATE_ALWAYS refuses an existing hidden file.
  return openFile(path, GENERIC_WRITE, OPEN_ALWAYS, createAttributes(perm), /*truncate=*/true);
}

Status makeDir(const std::string& path, uint32_t) {
  ZV_ASSIGN_OR_RETURN(const std::wstring wide, widePath("mkdir", path));
  if (!CreateDirectoryW(wide.c_str(), nullptr)) return winError("mkdir", path, GetLastError());
  return ok();
}

Status makeDirs(const std::string& path, uint32_t) {
  if (path.find('\0') != std::string::npos) return winError("mkdir", path, ERROR_INVALID_NAME);
  // Up to the nearest existing ancestor, then down again creating each missing one. A loop,
  // not recursion, and the ancestors kept as lengths of one cleaned path: a crafted name
  // may hold tens of thousands of elements.
  const std::string cleaned = path::clean(path);
  std::vector<size_t> missing;
  size_t length = cleaned.size();
  for (;;) {
    const std::string at = cleaned.substr(0, length);
    const DWORD attrs = attributesOf(extendedPath(at));
    if (attrs != INVALID_FILE_ATTRIBUTES) {
      if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return winError("mkdir", at, ERROR_DIRECTORY);
      break;
    }
    missing.push_back(length);
    const std::string parent = path::dirName(at);
    if (parent == at || parent == "." || parent.size() >= at.size()) break;
    length = parent.size();
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::string at = cleaned.substr(0, *it);
    const std::wstring wide = extendedPath(at);
    if (wide.empty()) return winError("mkdir", at, ERROR_FILENAME_EXCED_RANGE);
    if (!CreateDirectoryW(wide.c_str(), nullptr)) {
      const DWORD code = GetLastError();
      // Made meanwhile by someone else: fine, as long as it is a directory.
      const DWORD attrs = attributesOf(wide);
      if (code == ERROR_ALREADY_EXISTS && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        continue;
      }
      return winError("mkdir", at, code);
    }
  }
  return ok();
}

Status setPermissions(const std::string& path, uint32_t perm) {
  ZV_ASSIGN_OR_RETURN(const std::wstring wide, widePath("chmod", path));
  const DWORD attrs = attributesOf(wide);
  if (attrs == INVALID_FILE_ATTRIBUTES) return winError("chmod", path, GetLastError());
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return ok();
  const DWORD wanted =
      (perm & kOwnerWrite) ? (attrs & ~FILE_ATTRIBUTE_READONLY) : (attrs | FILE_ATTRIBUTE_READONLY);
  if (wanted != attrs && !SetFileAttributesW(wide.c_str(), wanted)) return winError("chmod", path, GetLastError());
  return ok();
}

Status rename(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused; without
  // MOVEFILE_COPY_ALLOWED a rename never turns into a copy and delete.
  ZV_ASSIGN_OR_RETURN(const std::wstring wideFrom, widePath("rename", from));
  ZV_ASSIGN_OR_RETURN(const std::wstring wideTo, widePath("rename", to));
  if (!MoveFileExW(wideFrom.c_str(), wideTo.c_str(), 0)) {
    DWORD code = GetLastError();
    // Some file systems answer "access denied" for an existing directory target.
    if (code == ERROR_ACCESS_DENIED && attributesOf(wideTo) != INVALID_FILE_ATTRIBUTES) {
      code = ERROR_ALREADY_EXISTS;
    }
    return winError("rename", from + " " + to, code);
  }
  return ok();
}

Status removeFile(const std::string& path) {
  ZV_ASSIGN_OR_RETURN(const std::wstring wide, widePath("remove", path));
  const DWORD attrs = attributesOf(wide);
  if (attrs == INVALID_FILE_ATTRIBUTES) return winError("remove", path, GetLastError());
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return winError("remove", path, ERROR_ACCESS_DENIED);
  }
  return removeEntry(path, wide, attrs);
}

Status removeDir(const std::string& path) {
  ZV_ASSIGN_OR_RETURN(const std::wstring wide, widePath("remove", path));
  // RemoveDirectoryW refuses a directory with the read-only attribute, which Explorer sets
  // on customised folders; it is cleared first and put back if the removal fails anyway.
  const DWORD attrs = attributesOf(wide);
  const bool readOnly = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
  if (readOnly && !SetFileAttributesW(wide.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
    return winError("remove", path, GetLastError());
  }
  if (!RemoveDirectoryW(wide.c_str())) {
    const DWORD code = GetLastError();
    if (readOnly) SetFileAttributesW(wide.c_str(), attrs);
    return winError("remove", path, code);
  }
  return ok();
}

Status checkDeletable(const std::string& path) {
  ZV_ASSIGN_OR_RETURN(const std::wstring wide, widePath("open", path));
  // Full sharing on our side: this fails only when a handle of another program does not
  // share deletion, which would make the removal fail later. Nothing is read or changed.
  UniqueFileHandle h(CreateFileW(wide.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return winError("open", path, GetLastError());
  return ok();
}

Status removeTree(const std::string& path) {
  {
    ZV_ASSIGN_OR_RETURN(const std::wstring wide, widePath("remove", path));
    const DWORD attrs = attributesOf(wide);
    if (attrs == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = GetLastError();
      // Nothing there is what was asked for.
      if (kindOf(code) == ErrorKind::NotFound) return ok();
      return winError("remove", path, code);
    }
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY) || (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return removeEntry(path, wide, attrs);
    }
  }
  // Depth first with an explicit stack: an archive may nest directories thousands deep,
  // more than the call stack should carry. A directory is removed once its entries are.
  Status first;
  auto keep = [&first](Status s) {
    if (!s && first) first = std::move(s);
  };
  struct Pending {
    std::string path;
    bool expanded;
  };
  std::vector<Pending> stack{{path, false}};
  while (!stack.empty()) {
    if (stack.back().expanded) {
      const std::string dir = std::move(stack.back().path);
      stack.pop_back();
      const std::wstring wide = extendedPath(dir);
      const DWORD attrs = attributesOf(wide);
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) {
        SetFileAttributesW(wide.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
      }
      if (!RemoveDirectoryW(wide.c_str())) {
        const DWORD code = GetLastError();
        if (kindOf(code) != ErrorKind::NotFound) keep(winError("remove", dir, code));
      }
      continue;
    }
    stack.back().expanded = true;
    const std::string dir = stack.back().path;
    auto entries = listDir(dir);
    if (!entries) {
      if (!entries.error().is(ErrorKind::NotFound)) keep(entries.error());
      continue;
    }
    for (const DirEntry& e : *entries) {
      const std::string child = path::join(dir, e.name);
      if (e.info.isDir) {
        stack.push_back({child, false});
        continue;
      }
      const std::wstring wide = extendedPath(child);
      const DWORD attrs = attributesOf(wide);
      if (attrs == INVALID_FILE_ATTRIBUTES) continue;  // gone meanwhile
      keep(removeEntry(child, wide, attrs));
    }
  }
  return first;
}

Status setTimes(const std::string& path, Timestamp mtime) {
  FILETIME modified;
  if (!toFileTime(mtime, &modified)) return winError("chtimes", path, ERROR_INVALID_PARAMETER);
  // FILE_WRITE_ATTRIBUTES is granted on read-only files; BACKUP_SEMANTICS opens directories;
  // OPEN_REPARSE_POINT keeps the times on a link itself, not on its target.
  ZV_ASSIGN_OR_RETURN(const std::wstring wide, widePath("chtimes", path));
  UniqueFileHandle h(CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return winError("chtimes", path, GetLastError());
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  if (!SetFileTime(h.get(), nullptr, &now, &modified)) return winError("chtimes", path, GetLastError());
  return ok();
}

void hideFile(const std::string& path) {
  // A NUL would cut the name short and hide some other file.
  if (path.find('\0') != std::string::npos) return;
  const std::wstring wide = extendedPath(path);
  const DWORD attrs = attributesOf(wide);
  if (attrs == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(wide.c_str(), attrs | FILE_ATTRIBUTE_HIDDEN);
}

Status syncDir(const std::string&) { return ok(); }

Result<std::string> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return Error::system(win::systemErrorText(GetLastError()));
    // A result that fills the buffer was cut short.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  std::string exe = win::narrow(buffer);
  // Started through "\\?\": the plain form is what the path rules understand.
  if (exe.rfind("\\\\?\\UNC\\", 0) == 0) {
    exe = "\\\\" + exe.substr(8);
  } else if (exe.rfind("\\\\?\\", 0) == 0) {
    exe = exe.substr(4);
  }
  return exe;
}

Result<std::string> absolutePath(const std::string& path) {
  auto full = win::fullPath(path);
  if (!full) return winError("abs", path, GetLastError());
  return *full;
}

Result<std::string> userConfigDir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return Error::system("%AppData% is not defined");
    if (n < buffer.size()) {
      buffer.resize(n);
      return win::narrow(buffer);
    }
    buffer.resize(n);
  }
}

namespace {

Status flushFile(const std::string& path) {
  const std::wstring wide = win::extendedPath(path);
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return winError("sync", path, GetLastError());
  // FlushFileBuffers needs a handle with write access, which a read-only file refuses.
  const bool readOnly = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !SetFileAttributesW(wide.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
    return winError("sync", path, GetLastError());
  }
  DWORD code = 0;
  {
    const win::UniqueFileHandle h(
        CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
      code = GetLastError();
    } else if (!FlushFileBuffers(h.get())) {
      code = GetLastError();
    }
  }
  if (readOnly && !SetFileAttributesW(wide.c_str(), attrs) && code == 0) code = GetLastError();
  if (code != 0) return winError("sync", path, code);
  return ok();
}

}  // namespace

Status syncFiles(const std::string& root, const std::vector<std::string_view>& files) {
  for (std::string_view file : files) ZV_TRY(flushFile(path::join(root, path::fromSlash(file))));
  return ok();
}

}  // namespace zv::fs
