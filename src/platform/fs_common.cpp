// The parts of the file system interface that need nothing of the platform beyond fs.h.
#include "platform/fs.h"

namespace zv::fs {

Result<Bytes> readWholeFile(const std::string& path) {
  ZV_ASSIGN_OR_RETURN(File file, openRead(path));
  Bytes data;
  uint8_t buffer[64 * 1024];
  for (;;) {
    auto got = file.read(buffer, sizeof buffer);
    if (!got) {
      if (got.error().is(ErrorKind::EndOfStream)) break;
      return got.error();
    }
    data.insert(data.end(), buffer, buffer + *got);
  }
  ZV_TRY(file.close());
  return data;
}

}  // namespace zv::fs
