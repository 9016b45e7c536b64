// The archive reader on arbitrary bytes, restoring into a directory of a fresh memory file
// system per input. Errors are expected; a crash, a hang, anything written beside the
// target, or a reported item that was not restored is a finding.
#include <cstddef>
#include <cstdint>

#include "base/io.h"
#include "base/paths.h"
#include "support/memory_fs.h"
#include "vault/archive_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fs::MemoryFileSystem mem;
  const std::string dir = zv::path::clean("/t");
  if (!mem.makeDirs(dir, 0700)) __builtin_trap();
  zv::MemorySource src(zv::ByteView(data, size));
  auto items = zv::extractArchiveStream(src, dir, mem);
  // Only the target was ever meant to be written.
  auto top = mem.listDir(zv::path::clean("/"));
  if (!top || top->size() != 1 || (*top)[0].name != "t") __builtin_trap();
  if (!items) return 0;
  for (const zv::RestoreItem& item : *items) {
    const std::string p = zv::path::join(dir, zv::path::fromSlash(item.rel));
    if (!zv::path::isInside(dir, p)) __builtin_trap();
    auto info = mem.lstat(p);
    if (!info || info->isDir != item.isDir) __builtin_trap();
  }
  return 0;
}
