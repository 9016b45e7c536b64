// The device identifier that every request to the recovery service carries: the SHA-256
// of the machine's normalised hardware serial numbers. Computed afresh for each request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/hardware.h"

namespace zv::recovery {

// Trims the raw value, upper-cases it and appends it to parts, unless what is left is
// empty or one of the placeholders firmware vendors leave in unset fields.
void appendHardwarePart(std::vector<std::string>& parts, std::string_view raw);

// The identifier of the given values (UUID, board serial, board product, BIOS serial, in
// that order): 64 lowercase hexadecimal digits. Fails with "无法读取电脑硬件标识。" when
// no value is kept.
Result<std::string> deviceIDFromValues(const hw::HardwareValues& values);

// deviceIDFromValues of this machine's values.
Result<std::string> deviceID();

}  // namespace zv::recovery
