// Writes restored files, the small ones on a thread of its own. Restoring thousands of small
// files waits mostly on the file system, so while the caller creates each file (in stream
// order, so that which of two equal names wins never depends on timing) and reads the
// next from the archive stream, another thread writes, closes and dates the ones before.
// Large files are written by the caller straight from the stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/io.h"
#include "base/result.h"
#include "base/task_queue.h"
#include "platform/fs.h"

namespace zv {

class RestoredFileWriter {
 public:
  // With fsys.parallelCalls() == 1 every file is written on the caller's thread, in order.
  explicit RestoredFileWriter(fs::FileSystem& fsys);
  RestoredFileWriter(const RestoredFileWriter&) = delete;
  RestoredFileWriter& operator=(const RestoredFileWriter&) = delete;

  // Creates the file at target (never over an existing entry) with the permission bits of
  // mode, fills it with exactly `size` bytes read from src, and gives it the time mtime.
  // `buffer` is the caller's, for reading a large file through. Once any file has failed,
  // this and finish() return the error of the first file (in call order) that failed.
  Status write(ByteSource& src, std::string target, uint32_t mode, int64_t size, fs::Timestamp mtime,
               std::span<uint8_t> buffer);
  // Waits until every file is written.
  Status finish();

 private:
  Status fill(fs::File& file, const std::string& target, fs::Timestamp mtime, ByteView content);

  fs::FileSystem& fsys_;
  TaskQueue queue_;
};

}  // namespace zv
