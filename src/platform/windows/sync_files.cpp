/*
 * Flushes a list of files to disk on Windows, one file at a time. For each file, flushFile clears
 * the read-only attribute for the flush, opens a write handle, calls FlushFileBuffers and then
 * puts the original attributes back. It reports the first error it meets.
 */
#include "platform/fs.h"
#include "platform/windows/text.h"
#include "platform/windows/unique_handle.h"

namespace zv::fs {
namespace {

Error syncError(const std::string& path, DWORD code) {
  return Error::system("sync " + path + ": " + win::systemErrorText(code));
}

Status flushFile(const std::string& path) {
  const std::wstring wide = win::extendedPath(path);
  const DWORD attrs = GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return syncError(path, GetLastError());
  // FlushFileBuffers needs a handle with write access, which a read-only file refuses.
  const bool readOnly = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !SetFileAttributesW(wide.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
    return syncError(path, GetLastError());
  }
  DWORD code = 0;
  {
    // The handle lives only in this block, so it is closed before the read-only attribute is set
    // again.
    const win::UniqueFileHandle h(
        CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
      code = GetLastError();
    } else if (!FlushFileBuffers(h.get())) {
      code = GetLastError();
    }
  }
  // Attributes are restored even after a failed open or flush. A restore failure is reported only
  // when nothing failed before it.
  if (readOnly && !SetFileAttributesW(wide.c_str(), attrs) && code == 0) code = GetLastError();
  if (code != 0) return syncError(path, code);
  return ok();
}

}  // namespace

Status syncFiles(const std::string& /*root*/, const std::vector<std::string>& files) {
  // The root argument is not used here, and files are flushed in the order given.
  for (const std::string& file : files) ZV_TRY(flushFile(file));
  return ok();
}

}  // namespace zv::fs
