// The two dialog-specific buttons: recovery by email in the unlock dialog (id 4) and sign-in
// / sign-out in the lock dialog (id 9). Both run inside the window procedure and open nested
// prompts and message boxes on the same thread.
#pragma once

#include <windows.h>

namespace zv::ui {

void handleRecoverClick(HWND hwnd);
void handleVIPLogin(HWND hwnd);

}  // namespace zv::ui
