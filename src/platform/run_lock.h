// One run of the program per folder. A second run started while the first still works (a
// double-click while nothing is shown) must not touch the first one's temporary vault or
// staging directory, so each run takes this lock before it looks at the folder at all.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"

namespace zv::fs {

// Held for as long as the object lives. The operating system holds it for the process and
// drops it when the process ends, however it ends, so a killed run or a power cut leaves no
// stale lock behind.
class RunLock {
 public:
  struct Held {
    virtual ~Held() = default;
  };

  RunLock() = default;
  explicit RunLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
  RunLock(RunLock&&) noexcept = default;
  RunLock& operator=(RunLock&&) noexcept = default;

 private:
  std::unique_ptr<Held> held_;
};

// Takes the exclusive lock of the folder itself, not of a path to it: two copies of the
// program in one folder, or one folder reached through a link, a junction or another drive
// letter, exclude each other. Kind Busy when another process holds it. Where the file
// system cannot lock at all, the run goes on without (a RunLock that holds nothing).
Result<RunLock> lockFolderForRun(const std::string& folder);

}  // namespace zv::fs
