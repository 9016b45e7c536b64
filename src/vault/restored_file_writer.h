// Writes restored files, the small ones on a thread of its own. Restoring thousands of small
// files waits mostly on the file system, so while the caller creates each file (in stream
// order, so that which of two equal names wins never depends on timing) and reads the
// next from the archive stream, another thread writes, closes and dates the ones before.
// Large files are written by the caller straight from the stream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "base/io.h"
#include "base/result.h"
#include "platform/fs.h"

namespace zv {

class RestoredFileWriter {
 public:
  // With fsys.parallelCalls() == 1 every file is written on the caller's thread, in order.
  explicit RestoredFileWriter(fs::FileSystem& fsys);
  RestoredFileWriter(const RestoredFileWriter&) = delete;
  RestoredFileWriter& operator=(const RestoredFileWriter&) = delete;
  // Lets the files in hand finish.
  ~RestoredFileWriter();

  // Creates the file at target (never over an existing entry) with the permission bits of
  // mode, fills it with exactly `size` bytes read from src, and gives it the time mtime.
  // `buffer` is the caller's, for reading a large file through. Once any file has failed,
  // this and finish() return the error of the first file (in call order) that failed.
  Status write(ByteSource& src, std::string target, uint32_t mode, int64_t size, fs::Timestamp mtime,
               std::span<uint8_t> buffer);
  // Waits until every file is written.
  Status finish();

 private:
  struct Job {
    uint64_t index;
    fs::File file;
    std::string target;
    fs::Timestamp mtime;
    Bytes content;
  };
  Status fill(fs::File& file, const std::string& target, fs::Timestamp mtime, ByteView content);
  void record(uint64_t index, Error e);
  Status firstFailure();
  void work();

  fs::FileSystem& fsys_;
  bool background_;
  uint64_t next_ = 0;  // the next file's number, in call order
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  size_t queuedBytes_ = 0;
  size_t running_ = 0;
  bool quit_ = false;
  uint64_t failedIndex_ = UINT64_MAX;
  std::optional<Error> failure_;
  std::thread thread_;  // started with the first queued file
};

}  // namespace zv
