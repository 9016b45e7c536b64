#include "app/recovery_registrar.h"

namespace zv {
namespace {

// Until the service client exists a registration fails, which a lock treats like an
// unreachable service: it completes without the account email being saved.
class UnavailableRegistrar final : public RecoveryRegistrar {
 public:
  Status registerRecovery(const std::string&, const std::string&, const std::string&) override {
    return Error{ErrorKind::Network, "recovery service client not built yet"};
  }
  Status saveEmail(const std::string&) override { return ok(); }
};

}  // namespace

std::unique_ptr<RecoveryRegistrar> makeRecoveryRegistrar() { return std::make_unique<UnavailableRegistrar>(); }

}  // namespace zv
