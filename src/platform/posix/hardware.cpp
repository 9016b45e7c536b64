#include "platform/hardware.h"

#include <fstream>
#include <iterator>

namespace zv::hw {
namespace {

// DMI attribute files are a single short line; anything unreadable counts as absent.
// Several of them (product_uuid, board_serial, product_serial) are readable by root only.
std::optional<std::string> readSmallFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[256];
  while (text.size() < 4096 && in.read(buffer, sizeof buffer).gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

HardwareValues readHardwareValues() {
  HardwareValues v;
  v.uuid = readSmallFile("/sys/class/dmi/id/product_uuid");
  // Without root the UUID file is unreadable; the machine id is as stable per machine.
  if (!v.uuid) v.uuid = readSmallFile("/etc/machine-id");
  auto serial = readSmallFile("/sys/class/dmi/id/board_serial");
  auto product = readSmallFile("/sys/class/dmi/id/board_name");
  // One query gives both board values on Windows; here either file may be missing alone.
  if (serial || product) v.board.emplace(serial.value_or(""), product.value_or(""));
  v.biosSerial = readSmallFile("/sys/class/dmi/id/product_serial");
  return v;
}

}  // namespace zv::hw
