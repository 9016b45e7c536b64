// The file system on POSIX (Linux). Every error is captured from errno right where the call
// fails and carries the operation, the path and the system's text.
#include "platform/fs.h"
#include "platform/fs_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "base/paths.h"
#include "platform/posix/fs.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace zv::fs {
namespace {

// strerror_r is the GNU variant (returning char*) or the XSI one (returning int) depending on
// the C library's feature macros; these overloads accept either.
[[maybe_unused]] const char* pickErrorText(int, const char* buffer) { return buffer; }
[[maybe_unused]] const char* pickErrorText(const char* text, const char*) { return text; }

std::string errnoText(int err) {
  char buffer[256] = {};
  return pickErrorText(strerror_r(err, buffer, sizeof buffer), buffer);
}

ErrorKind kindOf(int err) {
  if (err == ENOENT) return ErrorKind::NotFound;
  if (err == EEXIST) return ErrorKind::Exists;
  // A lock that another process holds (flock with LOCK_NB).
  if (err == EWOULDBLOCK) return ErrorKind::Busy;
  return ErrorKind::System;
}

// A NUL ends the C string early and would name some other file, so such a path is refused.
std::optional<Error> nulInPath(std::string_view op, const std::string& path) {
  if (path.find('\0') == std::string::npos) return std::nullopt;
  return errnoError(op, path, EINVAL);
}

// An owned descriptor: closed exactly once, by whoever holds it last.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Timestamp toTimestamp(const struct timespec& ts) { return {static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)}; }

FileInfo toFileInfo(const struct stat& st) {
  FileInfo info;
  info.mode = st.st_mode & kPermMask;
  info.size = st.st_size;
  info.mtime = toTimestamp(st.st_mtim);
  if (S_ISDIR(st.st_mode)) {
    info.isDir = true;
    info.mode |= kModeDir;
  } else if (S_ISLNK(st.st_mode)) {
    info.isLink = true;
    info.mode |= kModeSymlink;
  } else if (!S_ISREG(st.st_mode)) {
    info.isOther = true;
  }
  return info;
}

// Removes the files and links directly in `dir` (never following a link) and adds its
// subdirectories to `subdirs`, holding one descriptor only. Every entry is tried; the
// first error is kept in `first`.
void expandDir(const std::string& dir, std::vector<std::string>& subdirs, Status& first) {
  auto keep = [&first](Error e) {
    if (first) first = std::move(e);
  };
  UniqueFd fd(openRetrying(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno != ENOENT) keep(errnoError("open", dir, errno));
    return;
  }
  // Entries of a directory without owner write or search permission cannot be removed;
  // the directory is going away, so its permissions are opened up first.
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU) {
    (void)::fchmod(fd.get(), (st.st_mode & 07777) | S_IRWXU);
  }
  UniqueFd listFd(::dup(fd.get()));
  if (listFd.get() < 0) return keep(errnoError("open", dir, errno));
  UniqueDir listing(::fdopendir(listFd.get()));
  if (!listing) return keep(errnoError("open", dir, errno));
  listFd.release();  // now owned by the DIR stream

  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(listing.get());
    if (!e) {
      if (errno != 0) keep(errnoError("readdirent", dir, errno));
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  listing.reset();

  for (const std::string& name : names) {
    const std::string child = dir + "/" + name;
    struct stat cst;
    if (::fstatat(fd.get(), name.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) keep(errnoError("lstat", child, errno));
    } else if (S_ISDIR(cst.st_mode)) {
      subdirs.push_back(child);
    } else if (::unlinkat(fd.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      keep(errnoError("remove", child, errno));
    }
  }
}

}  // namespace

Error errnoError(std::string_view op, std::string_view path, int err) {
  return fileSystemError(kindOf(err), op, path, errnoText(err));
}

// An open descriptor with the path it was opened as, for the errors.
class PosixFile final : public File::Impl {
 public:
  PosixFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  bool isOpen() const override { return fd_.get() >= 0; }

  Result<size_t> read(uint8_t* p, size_t n) override {
    if (!isOpen()) return errnoError("read", path_, EBADF);
    readAhead();
    for (;;) {
      const ssize_t got = ::read(fd_.get(), p, n);
      if (got > 0) {
        read_ += static_cast<uint64_t>(got);
        return static_cast<size_t>(got);
      }
      if (got == 0) return Error::endOfStream();
      if (errno != EINTR) return errnoError("read", path_, errno);
    }
  }

  Status write(const uint8_t* p, size_t n) override {
    if (!isOpen()) return errnoError("write", path_, EBADF);
    if (direct_) return writeStaged(p, n);
    ZV_TRY(writeAll(p, n));
    startWriteback();
    return ok();
  }

  Status seek(uint64_t offset) override {
    if (!isOpen()) return errnoError("seek", path_, EBADF);
    ZV_TRY(endDirect());
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
      return errnoError("seek", path_, EINVAL);
    }
    if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
      return errnoError("seek", path_, errno);
    }
    written_ = writebackFrom_ = offset;
    read_ = readAheadTo_ = offset;
    return ok();
  }

  Result<uint64_t> size() override {
    if (!isOpen()) return errnoError("stat", path_, EBADF);
    ZV_TRY(endDirect());
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return errnoError("stat", path_, errno);
    return static_cast<uint64_t>(st.st_size);
  }

  Status sync() override {
    if (!isOpen()) return errnoError("sync", path_, EBADF);
    ZV_TRY(endDirect());
    int rc;
    do {
      rc = ::fsync(fd_.get());
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return errnoError("sync", path_, errno);
    return ok();
  }

  Status close() override {
    if (!isOpen()) return errnoError("close", path_, EBADF);
    Status staged = endDirect();
    // The descriptor is gone after close() whatever it reports (Linux), so it is released
    // first and never closed twice.
    const int fd = fd_.release();
    if (::close(fd) != 0 && errno != EINTR) return errnoError("close", path_, errno);
    return staged;
  }

  // Writes of whole aligned blocks from an aligned buffer go straight to the disk. On this
  // kind of machine a 1 GiB vault took 0.5-0.8 s that way, run after run, where going
  // through the cache took anything from 0.7 to 4 s depending on what the cache held.
  void bypassCache() override {
    if (direct_ || written_ != 0 || !isOpen()) return;
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    // File systems without direct I/O refuse the flag; their writes stay cached.
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags | O_DIRECT) != 0) return;
    stage_.reset(static_cast<uint8_t*>(std::aligned_alloc(kDirectAlign, kStageSize)));
    if (!stage_) {
      (void)::fcntl(fd_.get(), F_SETFL, flags);
      return;
    }
    direct_ = true;
  }

 private:
  static constexpr size_t kDirectAlign = 4096;  // a block of every common disk and file system
  static constexpr size_t kStageSize = 1 << 20;
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  Status writeAll(const uint8_t* p, size_t n) {
    while (n > 0) {
      const ssize_t put = ::write(fd_.get(), p, n);
      if (put < 0) {
        if (errno == EINTR) continue;
        return errnoError("write", path_, errno);
      }
      p += put;
      n -= static_cast<size_t>(put);
      written_ += static_cast<uint64_t>(put);
    }
    return ok();
  }

  // Direct writes go through the stage, a whole stage at a time.
  Status writeStaged(const uint8_t* p, size_t n) {
    while (n > 0) {
      const size_t take = std::min(n, kStageSize - staged_);
      std::memcpy(stage_.get() + staged_, p, take);
      staged_ += take;
      p += take;
      n -= take;
      if (staged_ == kStageSize) ZV_TRY(writeStage());
    }
    return ok();
  }

  Status writeStage() {
    const ssize_t put = ::write(fd_.get(), stage_.get(), staged_);
    if (put == static_cast<ssize_t>(staged_)) {
      written_ += staged_;
      staged_ = 0;
      return ok();
    }
    if (put < 0 && errno != EINTR) return errnoError("write", path_, errno);
    // Interrupted or cut short (the disk filling up, say): the rest is no longer aligned,
    // so it goes through the cache, where the next error, if any, is reported.
    const size_t done = put > 0 ? static_cast<size_t>(put) : 0;
    written_ += done;
    const size_t rest = staged_ - done;
    staged_ = 0;
    ZV_TRY(leaveDirect());
    return writeAll(stage_.get() + done, rest);
  }

  // The last partial block cannot go direct: the descriptor goes back to cached writes for
  // it. After this the file is an ordinary one again.
  Status endDirect() {
    if (!direct_) return ok();
    ZV_TRY(leaveDirect());
    const size_t rest = staged_;
    staged_ = 0;
    return writeAll(stage_.get(), rest);
  }

  Status leaveDirect() {
    direct_ = false;
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_DIRECT) != 0) return errnoError("write", path_, errno);
    return ok();
  }

  // Large files are written from start to end (restored files). Left alone, the kernel
  // starts writing their pages back only under memory pressure or at the final sync, which
  // then waits for all of it while nothing else happens. Asking for each completed stretch
  // to be written out at once keeps the disk busy while we go on producing. Only a hint:
  // its errors are left to fsync, which reports every failed writeback. Stretches of
  // 32 MiB measured best here: with 8 MiB the many small requests made a 1 GiB write
  // slower than no hint at all.
  void startWriteback() {
    constexpr uint64_t kStretch = 32u << 20;
    if (written_ - writebackFrom_ < kStretch) return;
#ifdef SYNC_FILE_RANGE_WRITE
    (void)::sync_file_range(fd_.get(), static_cast<off64_t>(writebackFrom_),
                            static_cast<off64_t>(written_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
#endif
    writebackFrom_ = written_;
  }

  // Files are read from start to end, a vault from a disk whose every request takes a
  // while: the kernel's own read-ahead (a few hundred KiB at a time) read a cold 1 GiB vault
  // at 330 MB/s here. Asking for the next stretches early keeps several large requests in
  // flight. Only a hint, and only where the reading is.
  void readAhead() {
    constexpr uint64_t kStretch = 32u << 20;
    // Small files are left to the kernel's own read-ahead, without a call more per file.
    if (read_ < (1u << 20) || readAheadTo_ > read_ + kStretch) return;
    const uint64_t from = std::max(readAheadTo_, read_);
    (void)::posix_fadvise(fd_.get(), static_cast<off_t>(from), static_cast<off_t>(2 * kStretch),
                          POSIX_FADV_WILLNEED);
    readAheadTo_ = from + 2 * kStretch;
  }

  UniqueFd fd_;
  std::string path_;
  uint64_t read_ = 0;  // bytes read through this handle, from its start
  uint64_t readAheadTo_ = 0;
  uint64_t written_ = 0;  // bytes written through this handle, from its start
  uint64_t writebackFrom_ = 0;
  bool direct_ = false;
  std::unique_ptr<uint8_t, FreeDeleter> stage_;
  size_t staged_ = 0;
};

namespace {

Result<File> openFile(const std::string& path, int flags, mode_t perm) {
  if (auto bad = nulInPath("open", path)) return *bad;
  const int fd = openRetrying(path.c_str(), flags | O_CLOEXEC, perm);
  if (fd < 0) return errnoError("open", path, errno);
  // Every file is read from start to end once: a larger read-ahead, and only a hint.
  if ((flags & O_ACCMODE) == O_RDONLY) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return File(std::make_unique<PosixFile>(UniqueFd(fd), path));
}

}  // namespace

Result<FileInfo> lstat(const std::string& path) {
  if (auto bad = nulInPath("lstat", path)) return *bad;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errnoError("lstat", path, errno);
  return toFileInfo(st);
}

Result<std::vector<DirEntry>> listDir(const std::string& path) {
  if (auto bad = nulInPath("open", path)) return *bad;
  UniqueFd fd(openRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errnoError("open", path, errno);
  UniqueDir dir(::fdopendir(fd.get()));
  if (!dir) return errnoError("open", path, errno);
  fd.release();  // now owned by the DIR stream

  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) {
      if (errno != 0) return errnoError("readdirent", path, errno);
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry removed since it was listed is simply no longer there.
      if (errno == ENOENT) continue;
      return errnoError("lstat", path::join(path, e->d_name), errno);
    }
    entries.push_back({e->d_name, toFileInfo(st)});
  }
  return entries;
}

Result<File> openRead(const std::string& path) { return openFile(path, O_RDONLY, 0); }

Result<File> createExclusive(const std::string& path, uint32_t perm) {
  // O_NOFOLLOW: a link planted at the path is refused like any other existing entry.
  return openFile(path, O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW, perm & kPermMask);
}

Result<File> createTruncate(const std::string& path, uint32_t perm) {
  return openFile(path, O_CREAT | O_TRUNC | O_WRONLY, perm & kPermMask);
}

Status makeDir(const std::string& path, uint32_t perm) {
  if (auto bad = nulInPath("mkdir", path)) return *bad;
  if (::mkdir(path.c_str(), perm & kPermMask) != 0) return errnoError("mkdir", path, errno);
  return ok();
}

Status makeDirs(const std::string& path, uint32_t perm) {
  if (auto bad = nulInPath("mkdir", path)) return *bad;
  // Up to the nearest existing ancestor, then down again creating each missing one. A loop,
  // not recursion, and the ancestors kept as lengths of one cleaned path: a crafted name
  // may hold tens of thousands of elements. Existing directories (or links to them, such
  // as a linked home) are followed here.
  const std::string cleaned = path::clean(path);
  std::vector<size_t> missing;
  size_t length = cleaned.size();
  struct stat st;
  for (;;) {
    const std::string at = cleaned.substr(0, length);
    if (::stat(at.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return errnoError("mkdir", at, ENOTDIR);
      break;
    }
    missing.push_back(length);
    // The parent of a clean path is what comes before its last '/'; the root and a
    // relative path's first element have none to create.
    const size_t slash = cleaned.rfind('/', length - 1);
    if (slash == std::string::npos || slash == 0) break;
    length = slash;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::string at = cleaned.substr(0, *it);
    if (::mkdir(at.c_str(), perm & kPermMask) != 0) {
      const int err = errno;
      // Made meanwhile by someone else: fine, as long as it is a directory.
      if (err == EEXIST && ::stat(at.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return errnoError("mkdir", at, err);
    }
  }
  return ok();
}

Status setPermissions(const std::string& path, uint32_t perm) {
  if (auto bad = nulInPath("chmod", path)) return *bad;
  if (::chmod(path.c_str(), perm & kPermMask) != 0) return errnoError("chmod", path, errno);
  return ok();
}

namespace posix {

Status renameWithoutReplacing(const std::string& from, const std::string& to) {
  const std::string display = from + " " + to;
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return errnoError("rename", display, errno);
  if (!S_ISDIR(st.st_mode)) {
    // link() refuses an existing target atomically, which is the whole point.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) != 0) {
        const int err = errno;
        (void)::unlink(to.c_str());
        return errnoError("rename", display, err);
      }
      return ok();
    }
    if (errno == EEXIST) return errnoError("rename", display, errno);
    // Hard links unsupported here (EPERM/ENOTSUP/...): fall through to the checked rename.
  }
  struct stat existing;
  if (::lstat(to.c_str(), &existing) == 0) return errnoError("rename", display, EEXIST);
  if (errno != ENOENT) return errnoError("rename", display, errno);
  if (::rename(from.c_str(), to.c_str()) != 0) return errnoError("rename", display, errno);
  return ok();
}

}  // namespace posix

Status rename(const std::string& from, const std::string& to) {
  const std::string display = from + " " + to;
  if (nulInPath("rename", from + to)) return errnoError("rename", display, EINVAL);
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ok();
  // EINVAL: the file system does not know the flag; ENOSYS: the kernel does not know the call.
  if (errno != EINVAL && errno != ENOSYS) return errnoError("rename", display, errno);
#endif
  return posix::renameWithoutReplacing(from, to);
}

Status removeFile(const std::string& path) {
  if (auto bad = nulInPath("remove", path)) return *bad;
  // Unlinking needs write permission on the directory only, so a read-only file needs no
  // change first.
  if (::unlink(path.c_str()) != 0) return errnoError("remove", path, errno);
  return ok();
}

Status removeDir(const std::string& path) {
  if (auto bad = nulInPath("remove", path)) return *bad;
  if (::rmdir(path.c_str()) != 0) return errnoError("remove", path, errno);
  return ok();
}

Status checkDeletable(const std::string& path) {
  if (auto bad = nulInPath("remove", path)) return *bad;
  // POSIX lets a file be unlinked whoever holds it open.
  return ok();
}

Status removeTree(const std::string& path) {
  if (auto bad = nulInPath("remove", path)) return *bad;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // Nothing there is what was asked for.
    if (errno == ENOENT) return ok();
    return errnoError("lstat", path, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errnoError("remove", path, errno);
    return ok();
  }
  // Depth first with an explicit stack and one open descriptor at a time: an archive may
  // nest directories far deeper than the descriptor limit. A directory is removed once
  // its entries are; a subdirectory that is a link was never pushed, so it is unlinked
  // like a file and its target is left alone.
  Status first;
  struct Pending {
    std::string path;
    bool expanded;
  };
  std::vector<Pending> stack{{path, false}};
  std::vector<std::string> subdirs;
  while (!stack.empty()) {
    if (stack.back().expanded) {
      const std::string dir = std::move(stack.back().path);
      stack.pop_back();
      if (::rmdir(dir.c_str()) != 0 && errno != ENOENT && first) first = errnoError("remove", dir, errno);
      continue;
    }
    stack.back().expanded = true;
    subdirs.clear();
    expandDir(stack.back().path, subdirs, first);
    for (std::string& sub : subdirs) stack.push_back({std::move(sub), false});
  }
  return first;
}

Status setTimes(const std::string& path, Timestamp mtime) {
  if (auto bad = nulInPath("chtimes", path)) return *bad;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = static_cast<time_t>(mtime.sec);
  times[1].tv_nsec = mtime.nsec;
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    return errnoError("chtimes", path, errno);
  }
  return ok();
}

void hideFile(const std::string&) {}

Status syncDir(const std::string& path) {
  if (auto bad = nulInPath("open", path)) return *bad;
  UniqueFd fd(openRetrying(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errnoError("open", path, errno);
  int rc;
  do {
    rc = ::fsync(fd.get());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errnoError("sync", path, errno);
  return ok();
}

Result<std::string> executablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return errnoError("readlink", "/proc/self/exe", errno);
    // A result that fills the buffer may have been cut short.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> absolutePath(const std::string& path) {
  if (path::isAbsolute(path)) return path::clean(path);
  std::string cwd(256, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return errnoError("getwd", ".", errno);
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  return path::join(cwd, path);
}

Result<std::string> userConfigDir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && path::isAbsolute(xdg)) return std::string(xdg);
  const char* home = std::getenv("HOME");
  if (!home || *home == '\0') return Error::system("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return path::join(home, ".config");
}

Status syncFiles(const std::string& root, const std::vector<std::string_view>& /*files*/) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errnoError("sync", root, errno);
  // syncfs reports write-back errors of the file system (Linux 5.8 and later), so a
  // failure here is not mistaken for durable data.
  const int rc = ::syncfs(fd);
  const int code = errno;
  ::close(fd);
  if (rc != 0) return errnoError("sync", root, code);
  return ok();
}

}  // namespace zv::fs
