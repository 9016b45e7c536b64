// The service on the network: cpp-httplib over TLS (certificate and key from files) or,
// on loopback only, plain HTTP behind a reverse proxy.
#pragma once

#include "base/result.h"
#include "service/config.h"
#include "service/recovery_service.h"
#include "service/storage.h"

namespace zv::service {

// Serves POST /api/recovery.php and GET /health until SIGTERM or SIGINT arrives.
Status serve(const Config& config, RecoveryService& service, Storage& storage);

}  // namespace zv::service
