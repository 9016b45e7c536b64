// Connects a lock with an account email to the recovery service client and the account file.
#pragma once

#include <memory>
#include <string>

#include "folder/lock.h"

namespace zv {

// Registers with the service at the base URL fixed at build time.
std::unique_ptr<RecoveryRegistrar> makeRecoveryRegistrar();
// Registers with the service at baseURL (tests point it at a local service).
std::unique_ptr<RecoveryRegistrar> makeRecoveryRegistrar(const std::string& baseURL);

}  // namespace zv
