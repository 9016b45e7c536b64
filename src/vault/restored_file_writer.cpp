#include "vault/restored_file_writer.h"

#include <memory>

namespace zv {
namespace {

// Files up to this size are read from the stream whole and handed to the other thread;
// larger ones gain nothing from it and are written as they are read.
constexpr int64_t kQueuedFileLimit = 256 << 10;
// Content waiting for the other thread, at most: the caller waits while more is queued,
// which bounds the memory whatever the stream holds.
constexpr size_t kQueuedBytesLimit = 1 << 20;

}  // namespace

RestoredFileWriter::RestoredFileWriter(fs::FileSystem& fsys)
    : fsys_(fsys), queue_(fs::overlapsFileCalls(fsys) ? 1 : 0, kQueuedBytesLimit) {}

Status RestoredFileWriter::write(ByteSource& src, std::string target, uint32_t mode, int64_t size,
                                 fs::Timestamp mtime, std::span<uint8_t> buffer) {
  ZV_TRY(queue_.failure());
  // Exclusive: a file that exists (or appeared) is never overwritten.
  auto created = fsys_.createExclusive(target, mode & fs::kPermMask);
  if (!created) return queue_.runHere([&]() -> Status { return created.error(); });
  if (size > kQueuedFileLimit || !fs::overlapsFileCalls(fsys_)) {
    return queue_.runHere([&]() -> Status {
      ZV_TRY(copyExactly(src, *created, static_cast<uint64_t>(size), buffer));
      return fill(*created, target, mtime, {});
    });
  }
  // The stream is read here whatever happens to the file: the rest of it must follow.
  auto content = std::make_shared<Bytes>(static_cast<size_t>(size));
  ZV_TRY(readPromised(src, content->data(), content->size()));
  auto file = std::make_shared<fs::File>(std::move(*created));
  return queue_.post(
      [this, file, target = std::move(target), mtime, content]() -> Status {
        return fill(*file, target, mtime, *content);
      },
      content->size());
}

Status RestoredFileWriter::finish() { return queue_.wait(); }

Status RestoredFileWriter::fill(fs::File& file, const std::string& target, fs::Timestamp mtime,
                                ByteView content) {
  ZV_TRY(file.write(content));
  ZV_TRY(file.close());
  // Access time now, modification time from the entry; a failure costs only the time.
  (void)fsys_.setTimes(target, mtime);
  return ok();
}

}  // namespace zv
