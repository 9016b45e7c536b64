// The machine's hardware serial numbers, raw as the platform reports them. Windows asks
// WMI (windows/hardware.cpp); Linux reads the DMI files (posix/hardware.cpp).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zv::hw {

// nullopt: the source failed or had no value at all. A value the platform reports as
// null is empty text.
struct HardwareValues {
  std::optional<std::string> uuid;                                // system product UUID
  std::optional<std::pair<std::string, std::string>> board;      // serial number, product
  std::optional<std::string> biosSerial;
};

// Never fails as a whole: each source that cannot be read is simply absent.
HardwareValues readHardwareValues();

}  // namespace zv::hw
