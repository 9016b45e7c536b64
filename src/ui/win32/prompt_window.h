// The one window that serves every dialog: class "ZorvanePasswordPrompt", its own message
// loop, and the behaviour all dialogs share (submitting, cancelling, colours). The controls
// of each dialog are prompt_dialogs.cpp's.
#pragma once

#include <windows.h>

#include <string>

#include "base/result.h"

namespace zv::ui {

enum promptMode : int {
  promptModeUnlock = 0,     // folder password, or recovery by email
  promptModeLock = 1,       // new password twice, the signed-in account
  promptModeTextInput = 2,  // one line of text: an email, a mailed code
};

// Control identifiers the window procedure knows; labels have id 0.
enum PromptControlID : int {
  kIdOK = 1,
  kIdCancel = 2,
  kIdRecover = 4,
  kIdAccount = 9,
  kIdEdit = 100,
  kIdConfirm = 101,
};

// One dialog. The caller owns it until promptPasswordWindow returns; a fresh record is mode 0.
// The lock dialog's own part.
struct lockDialogState {
  HWND confirm = nullptr;      // id 101
  HWND vipStatus = nullptr;    // the account status line
  HWND loginButton = nullptr;  // sign in / sign out, id 9
  std::string recoveryEmail;   // the signed-in account, empty for none
};

// The unlock dialog's own part: what a completed recovery by email leaves.
struct unlockDialogState {
  std::string recoverySecret;
  bool useRecovery = false;
};

// A text-input dialog's own part.
struct textInputState {
  std::string dialogTitle;
  std::string dialogMessage;
  std::string dialogCue;
  std::string initialText;
  bool isEmailInput = false;  // the box is checked as an email while typed
  bool maskInput = false;
  HWND validationText = nullptr;
  HWND okButton = nullptr;
};

struct promptState {
  HWND hwnd = nullptr;
  HWND edit = nullptr;    // id 100, every mode
  std::string password;   // the accepted main box; written only by submitPrompt
  bool cancelled = false;
  int mode = promptModeUnlock;
  // What only the dialog of that mode has; the others stay empty.
  lockDialogState lock;
  unlockDialogState unlock;
  textInputState input;
  HFONT titleFont = nullptr;
  HFONT normalFont = nullptr;
  HFONT smallFont = nullptr;
  // A prompt nested in a dialog (the email or a mailed code): the dialog it belongs to. It
  // stays above that dialog, which is disabled until it closes. None for a dialog of its own.
  HWND owner = nullptr;
  // The control that had the keyboard focus when the window was last deactivated; it gets the
  // focus back when the window is activated again.
  HWND lastFocus = nullptr;
  // A sign-in or recovery started by this dialog's button is running (see PromptFlow).
  bool flowRunning = false;
  // The dialog was closed while that flow ran: it goes as soon as the flow has stopped.
  bool closeRequested = false;

  promptState() = default;
  promptState(const promptState&) = delete;
  promptState& operator=(const promptState&) = delete;
  // The typed password and the recovery secret do not outlive the record.
  ~promptState();
};

// Shows the dialog of state.mode and runs its message loop on the calling thread until the
// window is destroyed. message is the unlock dialog's message line. An error (the window
// could not be created, the loop failed) carries the system's text.
Status promptPasswordWindow(promptState& state, const std::string& message);

LRESULT CALLBACK promptWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// True when the window may close: the main box (and in lock mode the confirmation) passed.
bool submitPrompt(HWND hwnd);
void cancelPrompt(HWND hwnd);
// Destroys a prompt window; a nested prompt first gives its dialog back (enabled again before
// this window goes, so that the system activates the dialog next).
void destroyPrompt(HWND hwnd);

// A sign-in or recovery flow that a dialog's button runs inside the window procedure, for as
// long as it runs. The flow's message boxes and prompts run nested on this thread, so the
// dialog must outlive it: closing the dialog meanwhile (close box, Escape, cancel) only marks
// it cancelled and closes the flow's boxes and prompts; the flow, told through `closed`, stops
// without showing anything more, and the dialog is destroyed when the flow's scope ends.
// Meanwhile OK does nothing, and the handlers start no second flow (`flowRunning` is set).
class PromptFlow {
 public:
  explicit PromptFlow(promptState& state) : state_(state) { state_.flowRunning = true; }
  PromptFlow(const PromptFlow&) = delete;
  PromptFlow& operator=(const PromptFlow&) = delete;
  ~PromptFlow();

  bool closed() const { return state_.closeRequested; }

 private:
  promptState& state_;
};

// Small wrappers used by the dialogs and their handlers.
promptState* getPromptState(HWND hwnd);
void setWindowUserData(HWND hwnd, promptState* state);
HWND createWindow(DWORD exStyle, const std::string& className, const std::string& text, DWORD style, int x, int y,
                  int width, int height, HWND parent, int id, HINSTANCE instance);
void setCueBanner(HWND hwnd, const std::string& text);
HFONT createUIFont(int size, int weight);
void setFont(HWND hwnd, HFONT font);
std::string getWindowText(HWND hwnd);
void setWindowText(HWND hwnd, const std::string& text);
int centerCoord(int metric, int size);
HBRUSH getGlassBrush();
HBRUSH getFieldBrush();
void applyWindowMaterial(HWND hwnd);

}  // namespace zv::ui
