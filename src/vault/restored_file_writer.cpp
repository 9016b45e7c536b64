#include "vault/restored_file_writer.h"

#include <algorithm>

namespace zv {
namespace {

// Files up to this size are read from the stream whole and handed to the other threads;
// larger ones gain nothing from it and are written as they are read.
constexpr int64_t kQueuedFileLimit = 256 << 10;
// Content waiting for a thread, at most: the caller waits while more is queued, which
// bounds the memory whatever the stream holds.
constexpr size_t kQueuedBytesLimit = 1 << 20;

}  // namespace

RestoredFileWriter::RestoredFileWriter(fs::FileSystem& fsys) : fsys_(fsys), background_(fs::overlapsFileCalls(fsys)) {}

RestoredFileWriter::~RestoredFileWriter() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Status RestoredFileWriter::write(ByteSource& src, std::string target, uint32_t mode, int64_t size,
                             fs::Timestamp mtime, std::span<uint8_t> buffer) {
  ZV_TRY(firstFailure());
  const uint64_t index = next_++;
  // Exclusive: a file that exists (or appeared) is never overwritten.
  auto created = fsys_.createExclusive(target, mode & fs::kPermMask);
  if (!created) {
    record(index, created.error());
    return firstFailure();
  }
  if (!background_ || size > kQueuedFileLimit) {
    Status s = copyExactly(src, *created, static_cast<uint64_t>(size), buffer);
    if (s) s = fill(*created, target, mtime, {});
    if (!s) record(index, s.error());
    return firstFailure();
  }
  Job job{index, std::move(*created), std::move(target), mtime, Bytes(static_cast<size_t>(size))};
  // The stream is read here whatever happens to the file: the rest of it must follow.
  ZV_TRY(readPromised(src, job.content.data(), job.content.size()));
  if (!thread_.joinable()) thread_ = std::thread([this] { work(); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queuedBytes_ < kQueuedBytesLimit || failure_; });
  if (failure_) return *failure_;
  queuedBytes_ += job.content.size();
  queue_.push_back(std::move(job));
  changed_.notify_all();
  return ok();
}

Status RestoredFileWriter::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
  if (failure_) return *failure_;
  return ok();
}

Status RestoredFileWriter::fill(fs::File& file, const std::string& target, fs::Timestamp mtime,
                            ByteView content) {
  ZV_TRY(file.write(content));
  ZV_TRY(file.close());
  // Access time now, modification time from the entry; a failure costs only the time.
  (void)fsys_.setTimes(target, mtime);
  return ok();
}

void RestoredFileWriter::record(uint64_t index, Error e) {
  std::lock_guard lock(mutex_);
  if (index < failedIndex_) {
    failedIndex_ = index;
    failure_ = std::move(e);
  }
}

Status RestoredFileWriter::firstFailure() {
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  return ok();
}

void RestoredFileWriter::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || quit_; });
    if (queue_.empty()) return;  // quit with nothing left to do
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    // After a failure the files already created are still filled: what came before the
    // failure is restored all the same, as when everything runs in order.
    Status s = fill(job.file, job.target, job.mtime, job.content);
    if (!s) record(job.index, s.error());
    lock.lock();
    queuedBytes_ -= job.content.size();
    --running_;
    changed_.notify_all();
  }
}

}  // namespace zv
