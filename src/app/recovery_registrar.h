// Connects a lock with an account email to the recovery service client and the account file.
#pragma once

#include <memory>

#include "folder/lock.h"

namespace zv {

std::unique_ptr<RecoveryRegistrar> makeRecoveryRegistrar();

}  // namespace zv
