// The Win32 handle kinds for zv::UniqueHandle: for each, its "none" value and how to close it.
#pragma once

#include <windows.h>

#include "base/unique_handle.h"

namespace zv::win {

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

// One reference to a COM object, given back with Release(). T is the interface type.
template <typename T>
struct ComTraits {
  using Value = T*;
  static Value none() { return nullptr; }
  static void close(Value p) { p->Release(); }
};
template <typename T>
using ComPtr = UniqueHandle<ComTraits<T>>;

}  // namespace zv::win
