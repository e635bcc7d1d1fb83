// The pointer and key buffer every platform answers the program from.
#include <gtest/gtest.h>

#include <vector>

#include "platform/InputBuffer.h"

namespace zivolo::testing {
namespace {

std::vector<int16_t> ReadButtons(InputBuffer& input, int count) {
  std::vector<int16_t> buttons;
  for (int i = 0; i < count; ++i) buttons.push_back(input.Read().buttons);
  return buttons;
}

TEST(InputBuffer, ChangesWhileShownComeOneAtATimeWithTheirPositions) {
  InputBuffer input(8);
  input.Show({});
  EXPECT_EQ(input.Read().buttons, 0);  // the state as polling resumes
  input.ButtonChanged({1, 10, 20});
  input.Moved(30, 40);
  input.ButtonChanged({0, 50, 60});
  const PointerReading press = input.Read();
  EXPECT_EQ(press.buttons, 1);
  EXPECT_EQ(press.x, 10);
  EXPECT_EQ(press.y, 20);
  const PointerReading release = input.Read();
  EXPECT_EQ(release.buttons, 0);
  EXPECT_EQ(release.x, 50);
  EXPECT_FALSE(input.ButtonChangesPending());
  input.Moved(70, 80);
  const PointerReading now = input.Read();  // none pending: the state now
  EXPECT_EQ(now.x, 70);
  EXPECT_EQ(now.y, 80);
}

TEST(InputBuffer, ChangesWhileHiddenAreLostButTheirStateIsTheFirstReading) {
  InputBuffer input(8);
  input.Show({});
  input.Read();
  input.ButtonChanged({1, 5, 5});  // the press that starts a command
  input.Hide();
  EXPECT_FALSE(input.ButtonChangesPending());
  input.ButtonChanged({0, 5, 5});  // released during the command
  input.ButtonChanged({1, 6, 6});  // pressed and released during it: lost
  input.ButtonChanged({0, 6, 6});
  input.Show(input.State());
  input.ButtonChanged({1, 7, 7});  // pressed at once after
  // Up first, so the latch lets go and the new press counts.
  EXPECT_EQ(ReadButtons(input, 2), (std::vector<int16_t>{0, 1}));
}

TEST(InputBuffer, AFullBufferDropsTheOldestChange) {
  InputBuffer input(3);
  input.Show({});
  for (int16_t x = 1; x <= 5; ++x) input.ButtonChanged({static_cast<int16_t>(x % 2), x, 0});
  std::vector<int16_t> xs;
  while (input.ButtonChangesPending()) xs.push_back(input.Read().x);
  EXPECT_EQ(xs, (std::vector<int16_t>{3, 4, 5}));
}

TEST(InputBuffer, KeysAreKeptUpToAKeyboardBuffersFifteen) {
  for (size_t typed : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{100000}}) {
    InputBuffer input(8);
    input.KeyPressed(typed);
    size_t taken = 0;
    while (input.TakeKey()) ++taken;
    EXPECT_EQ(taken, typed < 15 ? typed : 15) << typed << " keys pressed";
  }
  InputBuffer input(8);
  for (int i = 0; i < 20; ++i) input.KeyPressed();
  EXPECT_TRUE(input.KeysPending());
  int taken = 0;
  while (input.TakeKey()) ++taken;
  EXPECT_EQ(taken, 15);
}

}  // namespace
}  // namespace zivolo::testing
