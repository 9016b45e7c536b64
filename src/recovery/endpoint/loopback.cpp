// The loopback test build's recovery service: a service on this machine at the port given to
// the build, whose test CA is made when the tests start. Only this test build reads the CA's
// location from the environment; the product never does.
#include <cstdlib>

#include "recovery/service_endpoint.h"

#ifndef ZV_TEST_RECOVERY_PORT
#error "ZV_TEST_RECOVERY_PORT must be set by the build"
#endif

namespace zv::recovery {

ServiceEndpoint builtInServiceEndpoint() {
  const char* ca = std::getenv("ZV_TEST_CA_FILE");
  return {"https://127.0.0.1:" ZV_TEST_RECOVERY_PORT, ca ? ca : ""};
}

}  // namespace zv::recovery
