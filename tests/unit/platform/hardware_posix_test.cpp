// Linux hardware values: the same for every user who runs the program.
#ifndef _WIN32

#include <gtest/gtest.h>

#include "platform/posix/hardware.h"
#include "temp_dir.h"

namespace zv::hw {
namespace {

using HardwarePosixTest = zv::testing::TempDirTest;

// Root can read the 0400 serial numbers, other users cannot: only what all may read counts,
// whoever runs this.
TEST_F(HardwarePosixTest, OnlyFilesEveryUserMayReadCount) {
  ASSERT_TRUE(fs::makeDir(at("dmi"), 0755));
  struct File {
    const char* rel;
    const char* content;
    uint32_t perm;
  };
  for (const File f : {File{"dmi/product_uuid", "4C4C4544-ROOT", 0400}, File{"dmi/board_serial", "SERIAL-ROOT", 0400},
                       File{"dmi/board_name", "Board X\n", 0444}, File{"dmi/product_serial", "BIOS-ROOT", 0400},
                       File{"machine-id", "0123abcd\n", 0444}}) {
    writeFile(f.rel, f.content, f.perm);
  }
  const HardwareValues v = readHardwareValuesFrom(at("dmi"), at("machine-id"));
  EXPECT_EQ(v.uuid, std::optional<std::string>("0123abcd\n"));
  ASSERT_TRUE(v.board);
  EXPECT_EQ(v.board->first, "");
  EXPECT_EQ(v.board->second, "Board X\n");
  EXPECT_FALSE(v.biosSerial);

  // Where the system lets everybody read them, the serial numbers are used.
  for (const char* rel : {"dmi/product_uuid", "dmi/board_serial", "dmi/product_serial"}) {
    ASSERT_TRUE(fs::setPermissions(at(rel), 0444));
  }
  const HardwareValues open = readHardwareValuesFrom(at("dmi"), at("machine-id"));
  EXPECT_EQ(open.uuid, std::optional<std::string>("4C4C4544-ROOT"));
  EXPECT_EQ(open.board->first, "SERIAL-ROOT");
  EXPECT_EQ(open.biosSerial, std::optional<std::string>("BIOS-ROOT"));
}

}  // namespace
}  // namespace zv::hw

#endif
