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
struct promptState {
  HWND hwnd = nullptr;
  HWND edit = nullptr;     // id 100, every mode
  HWND confirm = nullptr;  // id 101, lock mode
  std::string password;       // the accepted main box; written only by submitPrompt
  std::string recoveryEmail;  // lock mode: the signed-in account, empty for none
  std::string recoverySecret;  // unlock mode: from a completed recovery by email
  bool useRecovery = false;
  bool cancelled = false;
  int mode = promptModeUnlock;
  std::string dialogTitle;  // text-input mode
  std::string dialogMessage;
  std::string dialogCue;
  std::string initialText;
  bool isEmailInput = false;  // text-input mode: the box is checked as an email while typed
  HWND validationText = nullptr;
  HWND okButton = nullptr;
  bool maskInput = false;
  HFONT titleFont = nullptr;
  HFONT normalFont = nullptr;
  HFONT smallFont = nullptr;
  HWND vipStatus = nullptr;    // lock mode: the account status line
  HWND loginButton = nullptr;  // lock mode: sign in / sign out, id 9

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
