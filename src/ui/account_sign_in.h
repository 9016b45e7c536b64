// Signing in with an account email (the service mails a code; only an accepted code saves the
// email in the account file) and signing out (the account file is removed; the service is not
// told). The lock dialog's sign-in button and the Linux terminal both run this.
#pragma once

#include <string>

#include "recovery/account.h"
#include "recovery/service_client.h"
#include "ui/interaction.h"

namespace zv::ui {

// Signs out when currentEmail is not empty, otherwise signs in. Every outcome is shown
// through ui; ui.accountChanged is called once the account store has changed, and never after
// a failed step. The callers pass the account file and the recovery service's client.
void signInOrOut(const std::string& currentEmail, Interaction& ui, recovery::AccountStore& account,
                 const recovery::CodeService& service);

}  // namespace zv::ui
