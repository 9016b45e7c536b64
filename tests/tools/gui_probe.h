// What the GUI test driver and its probe DLL share. Some things about a window can only be
// read on the thread that owns it (under Wine a control's font, an edit box's cue banner and
// a static's icon do not cross processes), so the driver hooks the probe into the program's
// GUI thread and sends that thread a query message; the probe answers in a named mapping.
#pragma once

#include <windows.h>

namespace zv::guiprobe {

inline constexpr wchar_t kMappingName[] = L"Local\\ZorvaneGuiProbe";
// Registered message: wParam is the window to read, lParam the driver's request number.
inline constexpr wchar_t kQueryMessage[] = L"ZorvaneGuiProbeQuery";
inline constexpr char kHookProcName[] = "probeCallWndProc";

enum IconKind : LONG { kIconNone = 0, kIconError, kIconWarning, kIconInformation, kIconOther };

struct Reply {
  LONG answered;  // the request number, written last, once everything below is filled in
  LONG hasFont;
  LONG fontHeight;  // LOGFONT lfHeight
  LONG fontWeight;
  WCHAR fontFace[LF_FACESIZE];
  WCHAR cueBanner[256];
  LONG icon;  // IconKind of a static's STM_GETICON
};

}  // namespace zv::guiprobe
