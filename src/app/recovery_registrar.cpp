/*
 * Implements RecoveryRegistrar by forwarding registrations to a recovery::RecoveryClient held by
 * value and by saving the account email through the real file system. The first factory uses a
 * default-constructed client. The second builds the client from the given endpoint and
 * recovery::deviceID.
 */
#include "app/recovery_registrar.h"

#include "recovery/account.h"
#include "recovery/device_id.h"
#include "recovery/service_client.h"

namespace zv {
namespace {

class ServiceRegistrar final : public RecoveryRegistrar {
 public:
  explicit ServiceRegistrar(recovery::RecoveryClient client) : client_(std::move(client)) {}

  Status registerRecovery(const std::string& fileID, const std::string& email,
                          const std::string& recoverySecret) override {
    return client_.registerRecovery(fileID, email, recoverySecret);
  }
  // Saving the email does not involve the client, only the real file system.
  Status saveEmail(const std::string& email) override { return recovery::saveVIPEmail(email, fs::realFileSystem()); }

 private:
  recovery::RecoveryClient client_;
};

}  // namespace

std::unique_ptr<RecoveryRegistrar> makeRecoveryRegistrar() {
  return std::make_unique<ServiceRegistrar>(recovery::RecoveryClient());
}

std::unique_ptr<RecoveryRegistrar> makeRecoveryRegistrar(recovery::ServiceEndpoint endpoint) {
  return std::make_unique<ServiceRegistrar>(recovery::RecoveryClient(std::move(endpoint), &recovery::deviceID));
}

}  // namespace zv
