// The file system, as the folder operations and the vault files need it. One
// implementation per platform (posix/fs.cpp, windows/fs.cpp). Paths are UTF-8; on Windows
// every call goes through the "\\?\" absolute form, so long paths work and names such as
// CON or NUL are ordinary files. Errors carry the system's own text, prefixed by the
// operation and the path ("open C:\x\a.txt: Access is denied."); a missing path has kind
// NotFound and an existing one, where exclusive creation was asked for, kind Exists. A path
// containing a NUL is refused rather than cut short.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/io.h"
#include "base/result.h"

namespace zv::fs {

// A point in time as seconds since 1970-01-01 UTC and 0..999999999 nanoseconds.
struct Timestamp {
  int64_t sec = 0;
  int32_t nsec = 0;
  bool operator==(const Timestamp&) const = default;
};

// The mode word's directory flag (bit 31) and the permission bits (bits 0-8).
constexpr uint32_t kModeDir = 0x80000000u;
constexpr uint32_t kModeSymlink = 0x08000000u;
constexpr uint32_t kPermMask = 0777;
constexpr uint32_t kOwnerWrite = 0200;

struct FileInfo {
  // The platform's mode word: permission bits 0-8, kModeDir for directories, kModeSymlink
  // for links. Windows: 0444 for a read-only file, 0666 otherwise; a directory is always
  // 0777 | kModeDir (0x800001FF), since a folder's read-only attribute does not protect
  // its entries.
  uint32_t mode = 0;
  int64_t size = 0;
  Timestamp mtime;
  bool isDir = false;
  // A symbolic link, or on Windows any name-surrogate reparse point (junction, mount point).
  bool isLink = false;
  // Neither directory nor link nor regular file (device, socket, fifo).
  bool isOther = false;
};

// Metadata of the path itself, never of what a link points to.
Result<FileInfo> lstat(const std::string& path);

struct DirEntry {
  std::string name;
  FileInfo info;  // as lstat() would report it
};
// The direct entries of a directory, without "." and "..", in no particular order.
Result<std::vector<DirEntry>> listDir(const std::string& path);

// An open file; closes itself when destroyed (ignoring errors: call close() to see them).
class File final : public ByteSource, public ByteSink {
 public:
  // What an open file does; each file system (the platform's, the memory one of the tests)
  // has its own.
  struct Impl {
    virtual ~Impl() = default;
    virtual Result<size_t> read(uint8_t* p, size_t n) = 0;
    virtual Status write(const uint8_t* p, size_t n) = 0;
    virtual Status seek(uint64_t offset) = 0;
    virtual Result<uint64_t> size() = 0;
    virtual Status sync() = 0;
    virtual Status close() = 0;
    virtual bool isOpen() const = 0;
    virtual void bypassCache() {}
  };

  File();
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  ~File() override;

  Result<size_t> read(uint8_t* p, size_t n) override;
  Status write(const uint8_t* p, size_t n) override;
  using ByteSink::write;
  Status seek(uint64_t offset);  // from the start
  Result<uint64_t> size();
  Status sync();                 // data and metadata durable on disk
  Status close();
  bool isOpen() const;
  // A hint for a large file about to be written from start to end and synced, like a
  // vault: its data may go to the disk around the system's cache (Linux: O_DIRECT through
  // an aligned buffer of the handle's own), which keeps the disk busy as the file is
  // written and leaves the cache alone. Call before the first write; nothing happens
  // where it is not possible.
  void bypassCache();

  explicit File(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

Result<File> openRead(const std::string& path);
// Fails with kind Exists when anything is at the path. Without kOwnerWrite in perm the
// file is read-only (the returned handle can still write it).
Result<File> createExclusive(const std::string& path, uint32_t perm);
Result<File> createTruncate(const std::string& path, uint32_t perm);

Result<Bytes> readWholeFile(const std::string& path);

// Creates one directory (kind Exists if the path exists).
Status makeDir(const std::string& path, uint32_t perm);
// Creates a directory and its missing parents; an existing directory is no error, an
// existing non-directory is.
Status makeDirs(const std::string& path, uint32_t perm);
// Sets the permission bits (POSIX); on Windows only the read-only attribute follows kOwnerWrite
// for files and nothing happens for directories.
Status setPermissions(const std::string& path, uint32_t perm);

// Renames a file or directory; never replaces anything at `to` (kind Exists).
Status rename(const std::string& from, const std::string& to);
// Removes a file or link; a read-only file loses that attribute first.
Status removeFile(const std::string& path);
// Removes an empty directory; on Windows a read-only one loses that attribute first.
Status removeDir(const std::string& path);
// Whether the file could be deleted now as far as other programs are concerned: on Windows
// it is opened for deletion with full sharing, which fails with kind Busy while another
// program holds it open without sharing deletion. Always ok on POSIX.
Status checkDeletable(const std::string& path);
// Removes the path with everything below it, never following links; read-only entries too.
// A link is removed itself, a missing path is no error, and every entry is tried even
// after a failure (the first error is returned).
Status removeTree(const std::string& path);

// Access time = now, modification time = mtime, on the path itself (not a link's target).
// Works on directories and read-only files. Windows keeps 100 ns ticks.
Status setTimes(const std::string& path, Timestamp mtime);

// Adds the hidden attribute (Windows); nothing on POSIX, where the leading dot hides.
void hideFile(const std::string& path);

// Makes the directory's entries (creations, renames, removals) durable. No-op on Windows,
// where NTFS journals metadata.
Status syncDir(const std::string& path);

// Makes the listed files (paths relative to root, '/' separators: views, as there may be
// hundreds of thousands) and the entries of the directories below root durable, as
// cheaply as the platform allows. Linux: one syncfs(2) of root's file system, far cheaper
// than an fsync per file when there are thousands of them. Windows: one FlushFileBuffers
// per file (a read-only file loses that attribute for the call and gets it back); NTFS
// journals the entries themselves.
Status syncFiles(const std::string& root, const std::vector<std::string_view>& files);

// The running executable's path, absolute.
Result<std::string> executablePath();
Result<std::string> absolutePath(const std::string& path);

// The user's configuration directory (%AppData% on Windows, $XDG_CONFIG_HOME or ~/.config).
Result<std::string> userConfigDir();

// The operations above that the folder operations and the vault files use, as one
// interface: realFileSystem() is the platform's (the functions above), and tests put a
// memory file system in its place (tests/support/memory_fs.h).
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Result<FileInfo> lstat(const std::string& path) = 0;
  virtual Result<std::vector<DirEntry>> listDir(const std::string& path) = 0;
  virtual Result<File> openRead(const std::string& path) = 0;
  virtual Result<File> createExclusive(const std::string& path, uint32_t perm) = 0;
  virtual Result<File> createTruncate(const std::string& path, uint32_t perm) = 0;
  virtual Status makeDirs(const std::string& path, uint32_t perm) = 0;
  virtual Status setPermissions(const std::string& path, uint32_t perm) = 0;
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  virtual Status removeFile(const std::string& path) = 0;
  virtual Status removeDir(const std::string& path) = 0;
  virtual Status removeTree(const std::string& path) = 0;
  virtual Status checkDeletable(const std::string& path) = 0;
  virtual Status setTimes(const std::string& path, Timestamp mtime) = 0;
  virtual void hideFile(const std::string& path) = 0;
  virtual Status syncDir(const std::string& path) = 0;
  virtual Status syncFiles(const std::string& root, const std::vector<std::string_view>& files) = 0;
  virtual Result<std::string> absolutePath(const std::string& path) = 0;
  // How many independent calls (creations, removals) one job may have in flight at once.
  // Removing or creating thousands of small files waits mostly on the file system's
  // journal and the disk, not the processor, so a few at a time finish sooner. The memory
  // file system of the tests takes one, which keeps its steps in a repeatable order.
  virtual unsigned parallelCalls() const { return 1; }
};

// Whether work on this file system may run on a thread of its own beside the caller's
// (a vault written or read while files are read or written).
inline bool overlapsFileCalls(const FileSystem& fsys) { return fsys.parallelCalls() > 1; }

FileSystem& realFileSystem();

Result<Bytes> readWholeFile(FileSystem& fsys, const std::string& path);

}  // namespace zv::fs
