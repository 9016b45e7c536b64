// Where the Linux build reads the hardware values: the DMI attribute files and the machine
// id, given as paths so that tests can lay out their own.
#pragma once

#include <string>

#include "platform/hardware.h"

namespace zv::hw {

// Only files that every user may read count, so that the identifier does not depend on who
// runs the program: root could read the serial numbers (product_uuid, board_serial,
// product_serial, usually 0400) and other users could not, which gave one machine two
// identifiers and made recovery registered by one fail for the other. Where the UUID is not
// readable by all, the machine id stands in for it.
HardwareValues readHardwareValuesFrom(const std::string& dmiDir, const std::string& machineIdPath);

}  // namespace zv::hw
