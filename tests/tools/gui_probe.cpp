// The GUI test driver's probe: a DLL that the driver hooks into the program under test
// (SetWindowsHookEx(WH_CALLWNDPROC) on its GUI thread). When that thread receives the query
// message, the probe reads the asked window's font, cue banner and icon there, where those
// reads work, and writes them into the driver's named mapping before the message returns.
#include <windows.h>
#include <commctrl.h>

#include "gui_probe.h"

namespace {

using zv::guiprobe::Reply;
using zv::guiprobe::Shared;

LONG iconKind(HWND window) {
  auto icon = reinterpret_cast<HICON>(SendMessageW(window, STM_GETICON, 0, 0));
  if (!icon) return zv::guiprobe::kIconNone;
  // MessageBoxW shows the shared system icons, which are one handle per process.
  if (icon == LoadIconW(nullptr, IDI_HAND)) return zv::guiprobe::kIconError;
  if (icon == LoadIconW(nullptr, IDI_EXCLAMATION)) return zv::guiprobe::kIconWarning;
  if (icon == LoadIconW(nullptr, IDI_ASTERISK)) return zv::guiprobe::kIconInformation;
  return zv::guiprobe::kIconOther;
}

// Runs `use` on the driver's mapping, when it is there.
template <typename Use>
void withShared(Use use) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, zv::guiprobe::kMappingName);
  if (!mapping) return;
  if (auto* shared = static_cast<Shared*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(Shared)))) {
    use(*shared);
    UnmapViewOfFile(shared);
  }
  CloseHandle(mapping);
}

void answer(HWND window, LONG request) {
  withShared([&](Shared& shared) {
    Reply* reply = &shared.reply;
    Reply r{};
    LOGFONTW font{};
    auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (handle && GetObjectW(handle, sizeof font, &font) == sizeof font) {
      r.hasFont = 1;
      r.fontHeight = font.lfHeight;
      r.fontWeight = font.lfWeight;
      lstrcpynW(r.fontFace, font.lfFaceName, LF_FACESIZE);
    }
    wchar_t cls[32] = {};
    GetClassNameW(window, cls, 32);
    if (lstrcmpiW(cls, L"Edit") == 0) {
      SendMessageW(window, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(r.cueBanner), 256);
    }
    if (lstrcmpiW(cls, L"Static") == 0) r.icon = iconKind(window);
    r.waitCursor = reinterpret_cast<ULONG_PTR>(LoadCursorW(nullptr, IDC_WAIT));
    *reply = r;
    MemoryBarrier();
    reply->answered = request;
  });
}

void focus(HWND control, LONG request) {
  SetFocus(control);
  withShared([&](Shared& shared) {
    shared.reply = Reply{};
    MemoryBarrier();
    shared.reply.answered = request;
  });
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK probeCallWndProc(int code, WPARAM wParam, LPARAM lParam) {
  static const UINT query = RegisterWindowMessageW(zv::guiprobe::kQueryMessage);
  static const UINT focusQuery = RegisterWindowMessageW(zv::guiprobe::kFocusMessage);
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (sent->message == query) answer(reinterpret_cast<HWND>(sent->wParam), static_cast<LONG>(sent->lParam));
    if (sent->message == focusQuery) focus(reinterpret_cast<HWND>(sent->wParam), static_cast<LONG>(sent->lParam));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A message box is a dialog of class #32770; each one gets WM_INITDIALOG once, before it shows.
extern "C" __declspec(dllexport) LRESULT CALLBACK probeWatchMessageBoxes(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    wchar_t cls[16] = {};
    if (sent->message == WM_INITDIALOG && GetClassNameW(sent->hwnd, cls, 16) && lstrcmpW(cls, L"#32770") == 0) {
      withShared([](Shared& shared) { InterlockedIncrement(&shared.messageBoxesOpened); });
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
