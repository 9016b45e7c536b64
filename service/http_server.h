// The service on the network: the listener (HTTPS with the certificate and key from files,
// or plain HTTP on loopback behind a reverse proxy) and the routing of its requests to two
// lanes of worker threads.
#pragma once

#include "base/result.h"
#include "service/config.h"
#include "service/recovery_service.h"
#include "service/storage.h"

namespace zv::service {

// Serves POST /api/recovery.php and GET /health until SIGTERM or SIGINT arrives.
Status serve(const Config& config, RecoveryService& service, Storage& storage);

}  // namespace zv::service
