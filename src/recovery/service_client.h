// The client of the recovery service: an HTTPS JSON web service that keeps the recovery
// secret of each locked folder and mails one-time codes to the account email. Every
// request carries the device identifier. One attempt per call, no state between calls.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/result.h"
#include "recovery/api_json.h"
#include "recovery/service_endpoint.h"

namespace zv::recovery {

// The limit of one whole exchange with the service.
constexpr int kServiceTimeoutMs = 12000;

// The service's one-time-code calls that signing in and recovering a password make, so
// those flows can run against something other than the network.
class CodeService {
 public:
  virtual ~CodeService() = default;
  virtual Status requestVIPLoginOTP(const std::string& email) const = 0;
  virtual Status verifyVIPLoginOTP(const std::string& email, const std::string& otp) const = 0;
  virtual Status requestRecoveryOTP(const std::string& fileID, const std::string& email,
                                    const std::string& folderPath) const = 0;
  // The recovery secret exactly as the service sent it; empty when it sent none.
  virtual Result<std::string> verifyRecoveryOTP(const std::string& fileID, const std::string& email,
                                                const std::string& otp) const = 0;
};

class RecoveryClient final : public CodeService {
 public:
  using DeviceIDSource = std::function<Result<std::string>()>;

  // The program's client: the endpoint fixed at build time and this machine's device
  // identifier.
  RecoveryClient();
  RecoveryClient(ServiceEndpoint endpoint, DeviceIDSource deviceID, int timeoutMs = kServiceTimeoutMs);

  Status registerRecovery(const std::string& fileID, const std::string& email,
                          const std::string& recoverySecret) const;
  Status requestVIPLoginOTP(const std::string& email) const override;
  Status verifyVIPLoginOTP(const std::string& email, const std::string& otp) const override;
  Status requestRecoveryOTP(const std::string& fileID, const std::string& email,
                            const std::string& folderPath) const override;
  Result<std::string> verifyRecoveryOTP(const std::string& fileID, const std::string& email,
                                        const std::string& otp) const override;

  // One exchange: `action` = operation plus the fields, the reply decoded into reply.
  Status postRecoveryAPI(const std::string& operation, const std::map<std::string, std::string>& fields,
                         RecoveryAPIResponse& reply) const;

 private:
  // Device identifier first (nothing is sent without one), then the exchange.
  Status call(const std::string& operation, std::map<std::string, std::string> fields,
              RecoveryAPIResponse& reply) const;

  std::string url_;
  std::string caFile_;
  DeviceIDSource deviceID_;
  int timeoutMs_;
};

}  // namespace zv::recovery
