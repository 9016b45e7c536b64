/*
 * Wipes the password and the recovery secret when an answer is destroyed.
 */
#include "ui/prompter.h"

#include "base/bytes.h"

namespace zv {

PromptAnswer::~PromptAnswer() {
  wipe(password);
  wipe(recoverySecret);
}

}  // namespace zv
