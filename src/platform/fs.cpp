// The parts of the file system interface that need nothing of the platform beyond fs.h:
// the open file, the interface over the platform functions, and reading a whole file.
#include "platform/fs.h"

namespace zv::fs {
namespace {

// Builds the error that every File operation returns when the handle has no Impl, such as a
// default-constructed or moved-from File; the text names the operation, e.g. "read: the file is
// not open".
Error notOpen(std::string_view op) { return Error::system(std::string(op) + ": the file is not open"); }

// The platform's file system, as the interface the folder operations and the vault files
// are given.
class RealFileSystem final : public FileSystem {
 public:
  // Each override forwards to the namespace-level platform function of the same name; the fs::
  // qualification is what keeps it from calling the member itself again.
  Result<FileInfo> lstat(const std::string& path) override { return fs::lstat(path); }
  Result<std::vector<DirEntry>> listDir(const std::string& path) override { return fs::listDir(path); }
  Result<File> openRead(const std::string& path) override { return fs::openRead(path); }
  Result<File> createExclusive(const std::string& path, uint32_t perm) override {
    return fs::createExclusive(path, perm);
  }
  Result<File> createTruncate(const std::string& path, uint32_t perm) override {
    return fs::createTruncate(path, perm);
  }
  Status makeDirs(const std::string& path, uint32_t perm) override { return fs::makeDirs(path, perm); }
  Status setPermissions(const std::string& path, uint32_t perm) override {
    return fs::setPermissions(path, perm);
  }
  Status rename(const std::string& from, const std::string& to) override { return fs::rename(from, to); }
  Status removeFile(const std::string& path) override { return fs::removeFile(path); }
  Status removeDir(const std::string& path) override { return fs::removeDir(path); }
  Status removeTree(const std::string& path) override { return fs::removeTree(path); }
  Status checkDeletable(const std::string& path) override { return fs::checkDeletable(path); }
  Status setTimes(const std::string& path, Timestamp mtime) override { return fs::setTimes(path, mtime); }
  void hideFile(const std::string& path) override { fs::hideFile(path); }
  Status syncDir(const std::string& path) override { return fs::syncDir(path); }
  Status syncFiles(const std::string& root, const std::vector<std::string_view>& files) override {
    return fs::syncFiles(root, files);
  }
  Result<std::string> absolutePath(const std::string& path) override { return fs::absolutePath(path); }
  // Measured on an ext4 disk: removing 20,000 small files took 1.9-2.6 s from one thread,
  // 1.2 s from two and 0.9-1.1 s from four.
  unsigned parallelCalls() const override { return 4; }
};

}  // namespace

File::File() = default;
File::File(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;
File::~File() = default;

// A File without an Impl reports not open; read, write, seek, size, sync and close then return the
// notOpen error, and bypassCache does nothing.
bool File::isOpen() const { return impl_ && impl_->isOpen(); }
Result<size_t> File::read(uint8_t* p, size_t n) { return impl_ ? impl_->read(p, n) : notOpen("read"); }
Status File::write(const uint8_t* p, size_t n) { return impl_ ? impl_->write(p, n) : notOpen("write"); }
Status File::seek(uint64_t offset) { return impl_ ? impl_->seek(offset) : notOpen("seek"); }
Result<uint64_t> File::size() { return impl_ ? impl_->size() : notOpen("stat"); }
Status File::sync() { return impl_ ? impl_->sync() : notOpen("sync"); }
Status File::close() { return impl_ ? impl_->close() : notOpen("close"); }
void File::bypassCache() {
  if (impl_) impl_->bypassCache();
}

// One function-local static, built on the first call and shared by every caller until the process
// exits.
FileSystem& realFileSystem() {
  static RealFileSystem real;
  return real;
}

Result<Bytes> readWholeFile(const std::string& path) { return readWholeFile(realFileSystem(), path); }

Result<Bytes> readWholeFile(FileSystem& fsys, const std::string& path) {
  // An open failure, NotFound included, comes back unchanged; no partial data is returned.
  ZV_ASSIGN_OR_RETURN(File file, fsys.openRead(path));
  Bytes data;
  // Reads in 64 KiB pieces into a stack buffer and appends each piece. The loop ends only on
  // EndOfStream, so an empty file yields empty data; any other read error is returned and the
  // destructor closes the file.
  uint8_t buffer[64 * 1024];
  for (;;) {
    auto got = file.read(buffer, sizeof buffer);
    if (!got) {
      if (got.error().is(ErrorKind::EndOfStream)) break;
      return got.error();
    }
    data.insert(data.end(), buffer, buffer + *got);
  }
  // Closed explicitly so a close error is reported, since the destructor ignores it.
  ZV_TRY(file.close());
  return data;
}

}  // namespace zv::fs
