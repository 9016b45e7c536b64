#include "platform/posix/hardware.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>

namespace zv::hw {
namespace {

// DMI attribute files are a single short line; anything unreadable, or readable only by
// some users, counts as absent.
std::optional<std::string> readSmallFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IROTH) == 0) {
    return std::nullopt;
  }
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

HardwareValues readHardwareValuesFrom(const std::string& dmiDir, const std::string& machineIdPath) {
  HardwareValues v;
  v.uuid = readSmallFile(dmiDir + "/product_uuid");
  if (!v.uuid) v.uuid = readSmallFile(machineIdPath);
  auto serial = readSmallFile(dmiDir + "/board_serial");
  auto product = readSmallFile(dmiDir + "/board_name");
  // One query gives both board values on Windows; here either file may be missing alone.
  if (serial || product) v.board.emplace(serial.value_or(""), product.value_or(""));
  v.biosSerial = readSmallFile(dmiDir + "/product_serial");
  return v;
}

HardwareValues readHardwareValues() { return readHardwareValuesFrom("/sys/class/dmi/id", "/etc/machine-id"); }

}  // namespace zv::hw
