// One move-only owner for every kind of Win32 handle, told apart by a small traits type:
// the handle's "none" value and how to close it. Moving leaves the source empty, and a
// move-assignment closes what the target held, so a handle is closed exactly once.
#pragma once

#include <windows.h>

#include <utility>

namespace zv::win {

template <typename Traits>
class UniqueHandle {
 public:
  using Value = typename Traits::Value;

  UniqueHandle() = default;
  explicit UniqueHandle(Value h) : h_(h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  bool valid() const { return h_ != Traits::none(); }
  Value get() const { return h_; }
  Value release() { return std::exchange(h_, Traits::none()); }
  void reset(Value h = Traits::none()) {
    if (valid()) Traits::close(h_);
    h_ = h;
  }

 private:
  Value h_ = Traits::none();
};

// CreateFileW's handles: INVALID_HANDLE_VALUE means none.
struct FileHandleTraits {
  using Value = HANDLE;
  static Value none() { return INVALID_HANDLE_VALUE; }
  static void close(Value h) { CloseHandle(h); }
};
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;

struct FindHandleTraits {
  using Value = HANDLE;
  static Value none() { return INVALID_HANDLE_VALUE; }
  static void close(Value h) { FindClose(h); }
};
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;

// Memory that a Win32 call allocated with LocalAlloc (FormatMessageW, CommandLineToArgvW).
struct LocalMemoryTraits {
  using Value = HLOCAL;
  static Value none() { return nullptr; }
  static void close(Value h) { LocalFree(h); }
};
using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;

}  // namespace zv::win
