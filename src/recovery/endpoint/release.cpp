// The product's recovery service: the base URL given to the build, the system's trust store.
#include "recovery/service_endpoint.h"

#ifndef ZV_RECOVERY_BASE_URL
#error "ZV_RECOVERY_BASE_URL must be set by the build"
#endif

namespace zv::recovery {

ServiceEndpoint builtInServiceEndpoint() { return {ZV_RECOVERY_BASE_URL, {}}; }

}  // namespace zv::recovery
