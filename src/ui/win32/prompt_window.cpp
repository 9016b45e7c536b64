#include "ui/win32/prompt_window.h"

#include <commctrl.h>
#include <dwmapi.h>

#include <optional>

#include "base/bytes.h"
#include "base/unique_handle.h"
#include "base/version.h"
#include "platform/windows/text.h"
#include "ui/email_check.h"
#include "ui/password_rules.h"
#include "ui/win32/dialog_handlers.h"
#include "ui/win32/message_box.h"
#include "ui/win32/prompt_dialogs.h"
#include "ui/win32/win_text.h"

namespace zv::ui {
namespace {

constexpr const wchar_t* kClassName = L"ZorvanePasswordPrompt";
constexpr COLORREF kTextColour = 0x1F1D1D;
constexpr int kWindowWidth = 500;

struct FontTraits {
  using Value = HFONT;
  static Value none() { return nullptr; }
  static void close(Value f) { DeleteObject(f); }
};
using UniqueFont = UniqueHandle<FontTraits>;

// The colour messages come with every repaint of every label and edit box: they hand out
// the two brushes made once for the process and create nothing.
LRESULT paintControl(WPARAM dc, HBRUSH brush) {
  SetBkMode(reinterpret_cast<HDC>(dc), TRANSPARENT);
  SetTextColor(reinterpret_cast<HDC>(dc), kTextColour);
  return reinterpret_cast<LRESULT>(brush);
}

bool isClass(HWND hwnd, const wchar_t* className) {
  wchar_t name[32] = {};
  return GetClassNameW(hwnd, name, 32) != 0 && lstrcmpiW(name, className) == 0;
}

bool flowRunsIn(HWND hwnd) {
  const promptState* state = getPromptState(hwnd);
  return state && state->flowRunning;
}

void submitAndClose(HWND hwnd) {
  // A dialog whose flow runs takes no OK: the flow's prompts and boxes have the user's attention.
  if (flowRunsIn(hwnd)) return;
  if (submitPrompt(hwnd)) destroyPrompt(hwnd);
}

// Asks the prompts and message boxes of a running flow to close. They all run on this thread,
// and while a flow runs no other prompt or box can be open.
void closeFlowWindows(HWND dialog) {
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM dialog) -> BOOL {
        if (w != reinterpret_cast<HWND>(dialog) && IsWindowVisible(w) &&
            (isClass(w, kClassName) || isClass(w, L"#32770"))) {
          PostMessageW(w, WM_CLOSE, 0, 0);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(dialog));
}

void cancelAndClose(HWND hwnd) {
  cancelPrompt(hwnd);
  promptState* state = getPromptState(hwnd);
  if (state && state->flowRunning) {
    // The flow runs further down this stack and works on this window: PromptFlow destroys it
    // once the flow has stopped.
    state->closeRequested = true;
    closeFlowWindows(hwnd);
    return;
  }
  destroyPrompt(hwnd);
}

// Deactivation takes the keyboard focus away from the window's control (and activating it
// again would give the focus to the window itself, where typing and pasting go nowhere), so
// the control is remembered here and given the focus back on activation. A control that is
// gone, hidden or disabled by then gives way to the main box.
void rememberFocus(HWND hwnd, promptState& state) {
  const HWND focus = GetFocus();
  if (focus && IsChild(hwnd, focus)) state.lastFocus = focus;
}

bool restoreFocus(HWND hwnd, const promptState& state) {
  HWND target = state.lastFocus;
  if (!target || !IsChild(hwnd, target) || !IsWindowVisible(target) || !IsWindowEnabled(target)) {
    target = state.edit;
  }
  if (!target) return false;
  SetFocus(target);
  return true;
}

// The prompt window that a control belongs to; none for other windows.
HWND promptOf(HWND hwnd) {
  HWND root = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
  return root && isClass(root, kClassName) ? root : nullptr;
}

bool isButton(HWND hwnd) { return isClass(hwnd, L"BUTTON"); }

// Sends a button's command to the prompt, as a click would; a disabled button only beeps.
void pressButton(HWND prompt, HWND button) {
  if (!button || !IsWindowEnabled(button)) {
    MessageBeep(MB_OK);
    return;
  }
  SendMessageW(prompt, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Keys typed inside a prompt's boxes and buttons, which would otherwise go to the control
// alone: Return in a box presses OK (only while it is enabled, so an email input still
// refuses an invalid address), Return on a button presses that button, Escape cancels and
// Tab moves between the controls. Keys on the window itself reach its procedure as they are.
bool handleControlKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  const HWND prompt = promptOf(msg.hwnd);
  if (!prompt || prompt == msg.hwnd) return false;
  switch (msg.wParam) {
    case VK_TAB:
      if (HWND next = GetNextDlgTabItem(prompt, msg.hwnd, GetKeyState(VK_SHIFT) < 0)) SetFocus(next);
      return true;
    case VK_ESCAPE:
      SendMessageW(prompt, WM_COMMAND, MAKEWPARAM(kIdCancel, BN_CLICKED), 0);
      return true;
    case VK_RETURN:
      pressButton(prompt, isButton(msg.hwnd) ? msg.hwnd : GetDlgItem(prompt, kIdOK));
      return true;
  }
  return false;
}

// Runs until the prompt's own window is gone. A dialog is not destroyed while a prompt nested
// in it runs (PromptFlow waits for the flow to stop), so the quit message that arrives is
// this prompt's own. Should an outer window's quit ever arrive first, ending here would leave
// this window alive around a record that is about to die: that quit is kept and posted again
// for the outer loop once this prompt has ended.
Status runMessageLoop(HWND own) {
  MSG msg;
  std::optional<WPARAM> outerQuit;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) return Error::system(win::systemErrorText(GetLastError()));
    if (got == 0) {
      if (IsWindow(own)) {
        outerQuit = msg.wParam;
        continue;
      }
      if (outerQuit) PostQuitMessage(static_cast<int>(*outerQuit));
      return ok();
    }
    if (handleControlKey(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The owner of a nested prompt, disabled while the prompt runs. destroyPrompt enables it again
// before the prompt's window goes; this also covers every other way out.
class DisabledOwner {
 public:
  explicit DisabledOwner(HWND owner) : owner_(owner) {
    if (owner_) EnableWindow(owner_, FALSE);
  }
  DisabledOwner(const DisabledOwner&) = delete;
  DisabledOwner& operator=(const DisabledOwner&) = delete;
  ~DisabledOwner() {
    if (owner_ && IsWindow(owner_)) EnableWindow(owner_, TRUE);
  }

 private:
  HWND owner_;
};

}  // namespace

promptState::~promptState() {
  wipe(password);
  wipe(unlock.recoverySecret);
}

promptState* getPromptState(HWND hwnd) {
  return reinterpret_cast<promptState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void setWindowUserData(HWND hwnd, promptState* state) {
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
}

HWND createWindow(DWORD exStyle, const std::string& className, const std::string& text, DWORD style, int x, int y,
                  int width, int height, HWND parent, int id, HINSTANCE instance) {
  const WinText wideClass(className);
  const WinText wideText(text);
  return CreateWindowExW(exStyle, wideClass.get(), wideText.get(), style, x, y, width, height, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

void setCueBanner(HWND hwnd, const std::string& text) {
  if (!hwnd) return;
  const WinText wide(text);
  // wParam 0: the cue is not drawn while the box has the focus.
  SendMessageW(hwnd, EM_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(wide.get()));
}

HFONT createUIFont(int size, int weight) {
  return CreateFontW(-size, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, 0, L"Segoe UI");
}

void setFont(HWND hwnd, HFONT font) {
  if (hwnd && font) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
}

std::string getWindowText(HWND hwnd) {
  const LRESULT n = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  if (n < 0) return {};
  // The box may hold a password: the wide copy is wiped before it is released.
  std::wstring buffer(static_cast<size_t>(n) + 1, L'\0');
  SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(n) + 1, reinterpret_cast<LPARAM>(buffer.data()));
  std::string text = win::narrow(std::wstring_view(buffer.c_str()));
  secureZero(buffer.data(), buffer.size() * sizeof(wchar_t));
  return text;
}

void setWindowText(HWND hwnd, const std::string& text) {
  if (!hwnd) return;
  const WinText wide(text);
  SetWindowTextW(hwnd, wide.get());
}

int centerCoord(int metric, int size) {
  const int d = (GetSystemMetrics(metric) - size) / 2;
  return d < 0 ? static_cast<int>(CW_USEDEFAULT) : d;
}

HBRUSH getGlassBrush() {
  static const HBRUSH brush = CreateSolidBrush(0xF5F7F8);
  return brush;
}

HBRUSH getFieldBrush() {
  static const HBRUSH brush = CreateSolidBrush(0xFFFFFF);
  return brush;
}

void applyWindowMaterial(HWND hwnd) {
  const DWORD round = 2;  // DWMWCP_ROUND; older systems refuse the attribute, which is fine
  DwmSetWindowAttribute(hwnd, 33, &round, sizeof(round));
}

bool submitPrompt(HWND hwnd) {
  promptState* state = getPromptState(hwnd);
  if (!state) return true;
  std::string text = getWindowText(state->edit);
  if (text.empty()) {
    showMessage("提示", state->mode == promptModeTextInput ? "请输入内容。" : passwordWarning(text), "Warning");
    SetFocus(state->edit);
    return false;
  }
  // An email input takes only an address that its live check accepts. Its OK button is
  // disabled until then, but Return on the window itself comes here directly.
  if (state->input.isEmailInput && !checkEmailInput(text).valid) {
    wipe(text);
    MessageBeep(MB_OK);
    SetFocus(state->edit);
    return false;
  }
  if (state->mode == promptModeLock) {
    std::string confirm = getWindowText(state->lock.confirm);
    const char* warning = confirmationWarning(text, confirm);
    wipe(confirm);
    if (warning) {
      wipe(text);
      showMessage("提示", warning, "Warning");
      SetFocus(state->lock.confirm);
      return false;
    }
  }
  wipe(state->password);
  state->password = std::move(text);
  return true;
}

void cancelPrompt(HWND hwnd) {
  if (promptState* state = getPromptState(hwnd)) state->cancelled = true;
}

void destroyPrompt(HWND hwnd) {
  const promptState* state = getPromptState(hwnd);
  if (state && state->owner) EnableWindow(state->owner, TRUE);
  DestroyWindow(hwnd);
}

PromptFlow::~PromptFlow() {
  state_.flowRunning = false;
  if (state_.closeRequested) destroyPrompt(state_.hwnd);
}

LRESULT CALLBACK promptWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      cancelAndClose(hwnd);
      return 0;
    case WM_ACTIVATE:
      if (promptState* state = getPromptState(hwnd)) {
        if (LOWORD(wParam) == WA_INACTIVE) {
          rememberFocus(hwnd, *state);
        } else if (restoreFocus(hwnd, *state)) {
          return 0;
        }
      }
      break;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) {
        cancelAndClose(hwnd);
        return 0;
      }
      if (wParam == VK_RETURN) {
        submitAndClose(hwnd);
        return 0;
      }
      break;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == kIdEdit && HIWORD(wParam) == EN_CHANGE) {
        promptState* state = getPromptState(hwnd);
        if (state && state->input.isEmailInput) {
          updateEmailValidation(state);
          return 0;
        }
      }
      switch (id) {
        case kIdOK:
          submitAndClose(hwnd);
          return 0;
        case kIdCancel:
          cancelAndClose(hwnd);
          return 0;
        case kIdRecover:
          handleRecoverClick(hwnd);
          return 0;
        case kIdAccount:
          handleVIPLogin(hwnd);
          return 0;
      }
      break;
    }
    case WM_CTLCOLOREDIT:
      return paintControl(wParam, getFieldBrush());
    case WM_CTLCOLORSTATIC:
      return paintControl(wParam, getGlassBrush());
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

Status promptPasswordWindow(promptState& state, const std::string& message) {
  // Cue banners are drawn by the version-6 edit control, which the manifest selects.
  static const bool controlsReady = [] {
    INITCOMMONCONTROLSEX init = {sizeof(init), ICC_STANDARD_CLASSES};
    return InitCommonControlsEx(&init) != FALSE;
  }();
  (void)controlsReady;

  const WinText title(kProgramTitle);
  const HINSTANCE instance = GetModuleHandleW(nullptr);

  // Every prompt registers the class again; a repeated registration fails harmlessly, since
  // the class already exists with the same values.
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &promptWndProc;
  wc.hInstance = instance;
  wc.hbrBackground = getGlassBrush();
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);

  const int height = state.mode == promptModeLock ? 410 : 300;
  const int x = centerCoord(SM_CXSCREEN, kWindowWidth);
  const int y = centerCoord(SM_CYSCREEN, height);

  const UniqueFont titleFont(createUIFont(25, 600));
  const UniqueFont normalFont(createUIFont(15, 400));
  const UniqueFont smallFont(createUIFont(12, 400));
  state.titleFont = titleFont.get();
  state.normalFont = normalFont.get();
  state.smallFont = smallFont.get();

  // A nested prompt is owned by its dialog, so a click on the dialog cannot hide it, and the
  // dialog is disabled until the prompt is gone, as with any modal dialog.
  const HWND hwnd = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kClassName, title.get(),
                                    WS_CAPTION | WS_SYSMENU, x, y, kWindowWidth, height, state.owner, nullptr,
                                    instance, nullptr);
  if (!hwnd) return Error::system(win::systemErrorText(GetLastError()));
  const DisabledOwner disabledOwner(state.owner);
  applyWindowMaterial(hwnd);
  state.hwnd = hwnd;
  setWindowUserData(hwnd, &state);
  createPromptControls(hwnd, instance, message, state);

  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);
  SetFocus(state.edit);
  return runMessageLoop(hwnd);
}

}  // namespace zv::ui
