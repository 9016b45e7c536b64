/*
 * Derives a device identifier from hardware values. The system UUID, the board's two values and
 * the BIOS serial are trimmed and upper-cased, and each is kept unless it is empty or a known
 * placeholder. The kept values are joined with '|' in that order and hashed with SHA-256 into
 * lowercase hex. When none is kept, a refusal error is returned instead.
 */
#include "recovery/device_id.h"

#include <array>

#include "base/encoding.h"
#include "crypto/crypto.h"
#include "recovery/unicode_text.h"

namespace zv::recovery {
namespace {

// Compared after upper-casing, so any letter case of them is discarded.
constexpr std::array<std::string_view, 4> kPlaceholders = {
    "UNKNOWN", "TO BE FILLED BY O.E.M.", "DEFAULT STRING", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"};

}  // namespace

void appendHardwarePart(std::vector<std::string>& parts, std::string_view raw) {
  std::string value = toUpper(trimSpace(raw));
  if (value.empty()) return;
  for (std::string_view placeholder : kPlaceholders) {
    if (value == placeholder) return;
  }
  parts.push_back(std::move(value));
}

Result<std::string> deviceIDFromValues(const hw::HardwareValues& values) {
  std::vector<std::string> parts;
  if (values.uuid) appendHardwarePart(parts, *values.uuid);
  if (values.board) {
    appendHardwarePart(parts, values.board->first);
    appendHardwarePart(parts, values.board->second);
  }
  if (values.biosSerial) appendHardwarePart(parts, *values.biosSerial);
  // An error here rather than a hash of empty text, which would give every such machine the same
  // ID.
  if (parts.empty()) return Error::refused("无法读取电脑硬件标识。");

  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += '|';
    joined += part;
  }
  const crypto::Digest digest = crypto::sha256(asBytes(joined));
  return hexLower(digest);
}

Result<std::string> deviceID() { return deviceIDFromValues(hw::readHardwareValues()); }

}  // namespace zv::recovery
