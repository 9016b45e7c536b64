// A file system held in memory, for tests and fuzz targets: fast, private to the object, and
// aware of what a real disk would keep after a power cut. File data is durable once a
// handle of the file is synced (or syncFiles lists it); a new name (created or renamed)
// once its directory is synced (syncDir, or syncFiles of a root above it). A rename is
// durable as a whole, at its old place or its new one, as a journaling file system keeps
// it. A removal is durable at once, the harshest case for the program.
//
// Threads: every call is atomic, and runThreaded() lets the folder operations run their
// background writer, read-ahead and parallel removals on it, optionally with each call
// delayed by a seeded pause so that the threads meet in many orders.
//
// Faults: every mutating call counts as one step; cutPowerAfter(n) makes step n the last one
// that happens: from then on every call fails, and restart() brings back only what was
// durable. failWhen() makes chosen calls fail with a given error instead.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace zv::fs {

class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;
  MemoryFileSystem(const MemoryFileSystem&) = delete;
  MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;

  Result<FileInfo> lstat(const std::string& path) override;
  Result<std::vector<DirEntry>> listDir(const std::string& path) override;
  Result<File> openRead(const std::string& path) override;
  Result<File> createExclusive(const std::string& path, uint32_t perm) override;
  Result<File> createTruncate(const std::string& path, uint32_t perm) override;
  Status makeDirs(const std::string& path, uint32_t perm) override;
  Status setPermissions(const std::string& path, uint32_t perm) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status removeFile(const std::string& path) override;
  Status removeDir(const std::string& path) override;
  Status removeTree(const std::string& path) override;
  Status checkDeletable(const std::string& path) override;
  Status setTimes(const std::string& path, Timestamp mtime) override;
  void hideFile(const std::string& path) override;
  Status syncDir(const std::string& path) override;
  Status syncFiles(const std::string& root, const std::vector<std::string_view>& files) override;
  // The path cleaned; every path of this file system counts as absolute.
  Result<std::string> absolutePath(const std::string& path) override;
  // 1 unless runThreaded() said otherwise: one call at a time, in a repeatable order.
  unsigned parallelCalls() const override;

  // Reports `parallelCalls` so that the jobs run their threads here, each call first
  // pausing for a moment drawn from the seed (none without one).
  void runThreaded(unsigned parallelCalls, std::optional<uint64_t> shuffleSeed = std::nullopt);

  // Test set-up: writes a whole file (parents created), durable at once, not a step.
  void putFile(const std::string& path, std::string_view data, uint32_t perm = 0644,
               Timestamp mtime = {});
  // Makes everything durable as it is now, not a step.
  void syncAll();

  // Mutating steps so far (creations, writes, syncs, renames, removals, time and mode changes).
  uint64_t steps() const;
  // Step n (counting from 1) is the last one to happen; 0 cuts nothing.
  void cutPowerAfter(uint64_t n);
  bool powerCut() const;
  // After a cut: the file system holds what was durable, and works again.
  void restart();
  // Called before every call with its operation ("open", "write", "sync", "rename", ...)
  // and path; an error it returns is that call's result.
  void failWhen(std::function<std::optional<Error>(std::string_view op, const std::string& path)> fault);

  struct State;
 private:
  std::shared_ptr<State> state_;
};

}  // namespace zv::fs
