#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace zv::fs {
namespace {

Error syncError(const std::string& path, int code) {
  return Error::system("sync " + path + ": " + std::strerror(code));
}

}  // namespace

Status syncFiles(const std::string& root, const std::vector<std::string>& /*files*/) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return syncError(root, errno);
  // syncfs reports write-back errors of the file system (Linux 5.8 and later), so a
  // failure here is not mistaken for durable data.
  const int rc = ::syncfs(fd);
  const int code = errno;
  ::close(fd);
  if (rc != 0) return syncError(root, code);
  return ok();
}

}  // namespace zv::fs
