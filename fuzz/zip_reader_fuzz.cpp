// Feeds arbitrary bytes to the ZIP reader as a file, and reads every entry it lists to the
// end: any crash, leak, hang or unbounded allocation is a finding; errors are expected.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "platform/fs.h"
#include "vault/zip_reader.h"

namespace {

// One file per fuzzing process, rewritten for every input.
const std::string& inputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("zv-zip-fuzz-" + std::to_string(std::random_device{}()) + ".zip"))
          .string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = inputPath();
  {
    // A fresh file each time: truncating one that holds data makes ext4 flush it to disk
    // on close, which slows fuzzing down a hundredfold.
    (void)zv::fs::removeFile(path);
    auto file = zv::fs::createExclusive(path, 0600);
    if (!file) return 0;
    if (size > 0 && !file->write(data, size)) return 0;
    if (!file->close()) return 0;
  }
  auto zip = zv::ZipArchive::open(path);
  if (zip) {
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
  }
  return 0;
}
