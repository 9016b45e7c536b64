// What the GUI test driver and its probe DLL share. Some things about a window can only be
// read on the thread that owns it (under Wine a control's font, an edit box's cue banner and
// a static's icon do not cross processes), so the driver hooks the probe into the program's
// GUI thread and sends that thread a query message; the probe answers in a named mapping.
// The same way it moves the keyboard focus (SetFocus works only on the focus's own thread),
// and, hooked for longer, it counts the message boxes the thread opens.
#pragma once

#include <windows.h>

namespace zv::guiprobe {

inline constexpr wchar_t kMappingName[] = L"Local\\ZorvaneGuiProbe";
// Registered message: wParam is the window to read, lParam the driver's request number.
inline constexpr wchar_t kQueryMessage[] = L"ZorvaneGuiProbeQuery";
inline constexpr char kHookProcName[] = "probeCallWndProc";
// Registered message: wParam is the control to give the keyboard focus, lParam the request.
inline constexpr wchar_t kFocusMessage[] = L"ZorvaneGuiProbeFocus";
// The hook that counts message boxes: every dialog of class #32770 the hooked thread creates.
inline constexpr char kWatchProcName[] = "probeWatchMessageBoxes";

enum IconKind : LONG { kIconNone = 0, kIconError, kIconWarning, kIconInformation, kIconOther };

struct Reply {
  LONG answered;  // the request number, written last, once everything below is filled in
  LONG hasFont;
  LONG fontHeight;  // LOGFONT lfHeight
  LONG fontWeight;
  WCHAR fontFace[LF_FACESIZE];
  WCHAR cueBanner[256];
  LONG icon;  // IconKind of a static's STM_GETICON
  // The wait cursor's handle in the program (cursor handles differ between processes).
  ULONGLONG waitCursor;
};

// The named mapping: the reply to the last request, and the count of message boxes that the
// watched thread has opened since the driver set it to 0.
struct Shared {
  Reply reply;
  LONG messageBoxesOpened;
};

}  // namespace zv::guiprobe
