// Feeds arbitrary bytes to the ZIP reader as a file, and reads every entry it lists to the
// end: any crash, leak, hang or unbounded allocation is a finding; errors are expected.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_temp_dir.h"
#include "platform/fs.h"
#include "vault/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh directory per input, so the file is new each time: rewriting one that holds
  // data makes ext4 flush it on close, which slows fuzzing down many times over.
  zv::fuzz::TargetDir dir;
  const std::string path = dir.path() + "/input.zip";
  {
    auto file = zv::fs::createExclusive(path, 0600);
    if (!file) return 0;
    if (size > 0 && !file->write(data, size)) return 0;
    if (!file->close()) return 0;
  }
  auto zip = zv::ZipArchive::open(path);
  if (!zip) return 0;
  uint8_t buf[64 * 1024];
  for (const zv::ZipEntry& entry : zip->entries()) {
    auto src = zip->openEntry(entry);
    if (!src) continue;
    uint64_t total = 0;
    for (;;) {
      auto r = (*src)->read(buf, sizeof buf);
      if (!r) break;
      total += *r;
      // A source never yields more than the size it declares.
      if (total > entry.uncompressedSize) __builtin_trap();
    }
  }
  return 0;
}
