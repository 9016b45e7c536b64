// Where the recovery service is. It is fixed when the program is built: the product has no
// setting that a user or another program could change at run time.
#pragma once

#include <string>

namespace zv::recovery {

struct ServiceEndpoint {
  // Requests go to baseURL + protocol::kPath (recovery/protocol.h).
  std::string baseURL;
  // Test builds on Linux only: a PEM bundle that replaces the system's trust store. Empty in
  // the product.
  std::string caFile;
};

// The endpoint this executable was built for. The product links endpoint/release.cpp (the
// ZV_RECOVERY_BASE_URL build setting); the loopback test build links endpoint/loopback.cpp,
// whose definition then takes the place of the library's.
ServiceEndpoint builtInServiceEndpoint();

}  // namespace zv::recovery
