// The run lock on Linux: flock(2) on the folder's own directory. The lock belongs to the
// open file description, and so to the directory's inode whatever path opened it, and the
// kernel drops it when the last descriptor closes, at the latest when the process ends.
#include "platform/run_lock.h"
#include "platform/posix/fs.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace zv::fs {
namespace {

class HeldFlock final : public RunLock::Held {
 public:
  explicit HeldFlock(int fd) : fd_(fd) {}
  ~HeldFlock() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

Result<RunLock> lockFolderForRun(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return errnoError("lock", folder, EINVAL);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errnoError("lock", folder, errno);
  auto held = std::make_unique<HeldFlock>(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    // Some network file systems refuse flock on a directory: such a folder can still be
    // locked and unlocked, as it always could, just without this guard.
    if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL || err == EBADF) return RunLock();
    // Kind Busy (EWOULDBLOCK) when another run holds the lock.
    return errnoError("lock", folder, err);
  }
  return RunLock(std::move(held));
}

}  // namespace zv::fs
