// One move-only owner for every kind of OS handle or reference, told apart by a small traits
// type: `using Value`, `static Value none()` (the value that owns nothing) and
// `static void close(Value)`. Moving leaves the source empty and a move-assignment closes
// what the target held, so each handle is closed exactly once. Nothing here is tied to one
// platform; the traits live next to the API they wrap.
#pragma once

#include <cassert>
#include <utility>

namespace zv {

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
  explicit operator bool() const { return valid(); }
  Value get() const { return h_; }
  // Gives up ownership without closing; the caller now owns the value.
  Value release() { return std::exchange(h_, Traits::none()); }
  // Closes what is held (if anything) and takes ownership of h.
  void reset(Value h = Traits::none()) {
    if (valid()) Traits::close(h_);
    h_ = h;
  }
  // For calls that create a handle through an out parameter. The owner must be empty:
  // writing through the pointer would otherwise leak what it held.
  Value* out() {
    assert(!valid());
    return &h_;
  }

 private:
  Value h_ = Traits::none();
};

}  // namespace zv
