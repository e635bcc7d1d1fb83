/*
 * Scripts button and pointer states through a FakePlatform and checks what Mouse keeps in its
 * state after a Call. Push sets what a read will find, and kReadPointer carries it into the state;
 * showing and hiding the pointer change its visibility but leave the last reading alone.
 */
#include <gtest/gtest.h>

#include "mouse/Mouse.h"
#include "support/FakePlatform.h"

namespace zivolo::testing {
namespace {

TEST(MouseCall, ButtonFlagsFollowTheButtonWord) {
  struct Case {
    int16_t buttons;
    int16_t left, right;
  };
  // Bit 0 gives left and bit 1 gives right, as -1 or 0; bit 2 sets neither, so 5 reads as left
  // alone.
  const Case cases[] = {{0, 0, 0}, {1, -1, 0}, {2, 0, -1}, {3, -1, -1}, {4, 0, 0}, {5, -1, 0}};
  FakePlatform platform;
  Mouse mouse(platform);
  mouse.Call(mouse::kShowPointer, 1);
  mouse.Call(mouse::kReadPointer);  // the state as polling resumes
  for (const Case& c : cases) {
    platform.Push(c.buttons, 10, 20);
    mouse.Call(mouse::kReadPointer);
    EXPECT_EQ(mouse.state.mouseButtons, c.buttons);
    EXPECT_EQ(mouse.state.leftPressed, c.left) << "buttons " << c.buttons;
    EXPECT_EQ(mouse.state.rightPressed, c.right) << "buttons " << c.buttons;
  }
}

TEST(MouseCall, ShowAndHideKeepTheLastReading) {
  FakePlatform platform;
  Mouse mouse(platform);
  mouse.Call(mouse::kShowPointer, 1);
  mouse.Call(mouse::kReadPointer);  // the state as polling resumes
  platform.Push(1, 639, 479);
  mouse.Call(mouse::kReadPointer);
  platform.Push(0, 5, 5);  // what a read would give now
  mouse.Call(mouse::kHidePointer);
  mouse.Call(mouse::kShowPointer);
  EXPECT_EQ(mouse.state.mouseX, 639);
  EXPECT_EQ(mouse.state.mouseY, 479);
  EXPECT_EQ(mouse.state.leftPressed, -1);
  // The two kReadPointer calls account for both reads.
  EXPECT_EQ(platform.reads, 2);
}

TEST(MouseCall, TheFirstCallPreparesTheAccessAndShowsThePointer) {
  FakePlatform platform;
  Mouse mouse(platform);
  EXPECT_FALSE(mouse.Prepared());
  mouse.Call(mouse::kShowPointer, 1);
  EXPECT_TRUE(mouse.Prepared());
  EXPECT_TRUE(platform.PointerVisible());
  mouse.Call(mouse::kHidePointer);
  EXPECT_FALSE(platform.PointerVisible());
}

}  // namespace
}  // namespace zivolo::testing
