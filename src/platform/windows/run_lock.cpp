// The run lock on Windows: a named mutex whose name is the folder's identity on its volume
// (volume serial number and file id), so every path to the folder (a second copy of the
// program, a subst drive, a junction) names the same mutex. The system abandons a mutex
// whose owner ends without releasing it, and the next run simply takes it.
//
// A sharing lock on the folder's own handle would exclude other runs too, but it would also
// refuse to be taken while any process has the folder as its current directory (Explorer
// starts the program with exactly that), so it is not used.
#include "platform/run_lock.h"
#include "platform/windows/fs.h"

#include <windows.h>

#include <cstring>

#include "base/encoding.h"
#include "platform/windows/text.h"
#include "platform/windows/unique_handle.h"

namespace zv::fs {
namespace {

class HeldMutex final : public RunLock::Held {
 public:
  explicit HeldMutex(HANDLE mutex) : mutex_(mutex) {}
  ~HeldMutex() override {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

Error lockError(const std::string& folder, DWORD code) { return winError("lock", folder, code); }

std::wstring hex(const void* bytes, size_t n) {
  return win::widen(hexLower(ByteView(static_cast<const uint8_t*>(bytes), n)));
}

// The folder's identity: the 128-bit file id where the file system has one (ReFS needs
// it), the classic 64-bit file index otherwise.
Result<std::wstring> folderIdentity(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return lockError(folder, ERROR_INVALID_NAME);
  const std::wstring wide = win::extendedPath(folder);
  win::UniqueFileHandle dir(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!dir) return lockError(folder, GetLastError());
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(dir.get(), FileIdInfo, &id, sizeof id)) {
    return hex(&id.VolumeSerialNumber, sizeof id.VolumeSerialNumber) + L"." +
           hex(id.FileId.Identifier, sizeof id.FileId.Identifier);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(dir.get(), &info)) return lockError(folder, GetLastError());
  const ULONGLONG serial = info.dwVolumeSerialNumber;
  const ULONGLONG index = (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  unsigned char idBytes[16] = {};
  std::memcpy(idBytes, &index, sizeof index);
  return hex(&serial, sizeof serial) + L"." + hex(idBytes, sizeof idBytes);
}

}  // namespace

Result<RunLock> lockFolderForRun(const std::string& folder) {
  ZV_ASSIGN_OR_RETURN(const std::wstring identity, folderIdentity(folder));
  // Global: another user's session working in the same shared folder is excluded too.
  const std::wstring name = L"Global\\Zorvane.FolderRun." + identity;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex) {
    const DWORD code = GetLastError();
    // Made by another user's run, whose mutex this user may not open: that run is alive.
    return lockError(folder, code == ERROR_ACCESS_DENIED ? ERROR_SHARING_VIOLATION : code);
  }
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return lockError(folder, ERROR_SHARING_VIOLATION);
  }
  return RunLock(std::make_unique<HeldMutex>(mutex));
}

}  // namespace zv::fs
