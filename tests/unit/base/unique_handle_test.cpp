#include "base/unique_handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zv {
namespace {

// A fake handle kind: values are ints, -1 owns nothing, and every close is recorded so a
// test can see exactly which values were closed and how often.
std::vector<int> closed;

struct CountingTraits {
  using Value = int;
  static Value none() { return -1; }
  static void close(Value v) { closed.push_back(v); }
};
using Owner = UniqueHandle<CountingTraits>;

class UniqueHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { closed.clear(); }
};

TEST_F(UniqueHandleTest, MoveTransfersOwnershipAndClosesOnce) {
  {
    Owner a(7);
    Owner b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_TRUE(b);
    EXPECT_EQ(b.get(), 7);
    EXPECT_TRUE(closed.empty());
  }
  EXPECT_EQ(closed, std::vector<int>{7});
}

TEST_F(UniqueHandleTest, MoveAssignClosesWhatTheTargetHeld) {
  {
    Owner a(1);
    Owner b(2);
    b = std::move(a);
    EXPECT_EQ(closed, std::vector<int>{2});
    EXPECT_EQ(b.get(), 1);
    EXPECT_FALSE(a);
    Owner& self = b;
    b = std::move(self);  // self-assignment keeps the value and closes nothing
    EXPECT_EQ(b.get(), 1);
    EXPECT_EQ(closed, std::vector<int>{2});
  }
  EXPECT_EQ(closed, (std::vector<int>{2, 1}));
}

TEST_F(UniqueHandleTest, ReleaseGivesUpAndResetCloses) {
  Owner a(3);
  EXPECT_EQ(a.release(), 3);
  EXPECT_FALSE(a.valid());
  a.reset(4);
  a.reset(5);
  EXPECT_EQ(closed, std::vector<int>{4});
  a.reset();
  EXPECT_EQ(closed, (std::vector<int>{4, 5}));
  EXPECT_EQ(a.get(), -1);
}

TEST_F(UniqueHandleTest, OutLetsACallCreateTheValue) {
  {
    Owner a;
    *a.out() = 9;  // what a creating call does with the out parameter
    EXPECT_EQ(a.get(), 9);
  }
  EXPECT_EQ(closed, std::vector<int>{9});
}

}  // namespace
}  // namespace zv
