// A private directory per fuzzing process, and a fresh target directory inside it for
// every input. Whatever a reader restores stays below it and is removed afterwards; a
// reader that writes beside the target is caught, because the private directory must then
// hold something besides the target.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace zv::fuzz {

namespace stdfs = std::filesystem;

// Removes p and everything below it, restoring the owner's rights on the way, since a
// restored directory may carry any permission bits (0 included).
inline void forceRemove(const stdfs::path& p) {
  std::error_code ec;
  const auto st = stdfs::symlink_status(p, ec);
  if (ec || st.type() == stdfs::file_type::not_found) return;
  if (st.type() == stdfs::file_type::directory) {
    stdfs::permissions(p, stdfs::perms::owner_all, stdfs::perm_options::add, ec);
    for (const auto& e : stdfs::directory_iterator(p, ec)) forceRemove(e.path());
  }
  stdfs::remove(p, ec);
}

class TargetDir {
 public:
  TargetDir() {
    // Made once per process, removed when the process ends.
    static const struct Base {
      Base() : path(stdfs::temp_directory_path() / ("zv-fuzz-" + std::to_string(std::random_device{}()))) {
        stdfs::create_directories(path);
      }
      ~Base() { forceRemove(path); }
      stdfs::path path;
    } base;
    base_ = base.path;
    target_ = base_ / "t";
    forceRemove(target_);
    stdfs::create_directory(target_);
  }
  ~TargetDir() {
    forceRemove(target_);
    // Only the target was ever meant to be written.
    std::error_code ec;
    if (!stdfs::is_empty(base_, ec) || ec) __builtin_trap();
  }
  TargetDir(const TargetDir&) = delete;
  TargetDir& operator=(const TargetDir&) = delete;
  std::string path() const { return target_.string(); }

 private:
  stdfs::path base_;
  stdfs::path target_;
};

}  // namespace zv::fuzz
