// Feeds arbitrary bytes to the ZIP reader as a file of a memory file system, and reads every
// entry it lists to the end: any crash, leak, hang or unbounded allocation is a finding;
// errors are expected.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/paths.h"
#include "support/memory_fs.h"
#include "vault/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fs::MemoryFileSystem mem;
  const std::string path = zv::path::clean("/input.zip");
  mem.putFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
  auto zip = zv::ZipArchive::open(path, mem);
  if (!zip) return 0;
  uint8_t buf[64 * 1024];
  for (const zv::ZipEntry& entry : zip->entries()) {
    auto src = zip->openEntry(entry);
    if (!src) continue;
    uint64_t total = 0;
    bool clean = false;
    for (;;) {
      auto r = (*src)->read(buf, sizeof buf);
      if (!r) {
        clean = r.error().is(zv::ErrorKind::EndOfStream);
        break;
      }
      total += *r;
      // A source never yields more than the size it declares.
      if (total > entry.uncompressedSize) __builtin_trap();
    }
    // Data read to its end without an error was verified, and closes without one.
    const zv::Status closed = (*src)->close();
    if (clean && !closed) __builtin_trap();
  }
  return 0;
}
