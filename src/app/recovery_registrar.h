// Connects a lock with an account email to the recovery service client and the account file.
#pragma once

#include <memory>
#include <string>

#include "folder/lock.h"
#include "recovery/service_endpoint.h"

namespace zv {

// Registers with the service this program was built for.
std::unique_ptr<RecoveryRegistrar> makeRecoveryRegistrar();
// Registers with the service at endpoint (tests point it at a local service).
std::unique_ptr<RecoveryRegistrar> makeRecoveryRegistrar(recovery::ServiceEndpoint endpoint);

}  // namespace zv
