// The archive reader on arbitrary bytes, restoring into a fresh directory per input.
// Errors are expected; a crash, a hang, a file outside the target, or a reported item that
// was not restored is a finding.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/io.h"
#include "base/paths.h"
#include "fuzz_temp_dir.h"
#include "vault/archive_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::fuzz::TargetDir dir;
  zv::MemorySource src(zv::ByteView(data, size));
  auto items = zv::extractArchiveStream(src, dir.path());
  if (!items) return 0;
  for (const zv::RestoreItem& item : *items) {
    const std::string p = zv::path::join(dir.path(), zv::path::fromSlash(item.rel));
    if (!zv::path::isInside(dir.path(), p)) __builtin_trap();
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(p, ec);
    const auto want = item.isDir ? std::filesystem::file_type::directory
                                 : std::filesystem::file_type::regular;
    if (ec || st.type() != want) __builtin_trap();
  }
  return 0;
}
