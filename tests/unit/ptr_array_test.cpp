/*
 * Drives PtrArray with heap objects that count themselves, so a missed or doubled delete shows up
 * as a wrong Counted::alive. The counter is shared by the tests, so each has to leave it at zero
 * for the next.
 */
#include "image/ptr_array.h"

#include <gtest/gtest.h>

namespace {

struct Counted {
  explicit Counted(int v) : value(v) { ++alive; }
  ~Counted() { --alive; }
  int value;
  static int alive;
};
int Counted::alive = 0;

TEST(PtrArrayTest, GrowsBySixtyFourAndKeepsOrder) {
  PtrArray<Counted> array;
  array.SetOwnsElements(true);
  EXPECT_EQ(array.Capacity(), 32);
  for (int i = 0; i < 161; ++i) {
    ASSERT_TRUE(array.Add(new Counted(i)));
    if (i == 31) {
      EXPECT_EQ(array.Capacity(), 32);
    }
    // The 33rd element no longer fits in 32 slots, so room for 64 more is added: 32 + 64 = 96,
    // then 160 at the 97th and 224 at the 161st.
    if (i == 32) {
      EXPECT_EQ(array.Capacity(), 96);
    }
    if (i == 96) {
      EXPECT_EQ(array.Capacity(), 160);
    }
  }
  EXPECT_EQ(array.Capacity(), 224);
  for (int i = 0; i < 161; ++i) ASSERT_EQ(array.GetAt(i)->value, i);
  EXPECT_EQ(array.GetAt(-1), nullptr);
  EXPECT_EQ(array.GetAt(161), nullptr);
}

TEST(PtrArrayTest, OwningArrayFreesElementsOnRemoveAllAndDestruction) {
  {
    PtrArray<Counted> array;
    array.SetOwnsElements(true);
    for (int i = 0; i < 40; ++i) array.Add(new Counted(i));
    array.RemoveAll();
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(array.Count(), 0);
    EXPECT_EQ(array.Capacity(), 32);
    array.Add(new Counted(1));
    EXPECT_EQ(array.GetAt(0)->value, 1);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(PtrArrayTest, NonOwningArrayLeavesElementsAlone) {
  Counted kept(3);
  {
    PtrArray<Counted> array;
    array.Add(&kept);
    array.RemoveAll();
    array.Add(&kept);
  }
  EXPECT_EQ(Counted::alive, 1);
}

}  // namespace
