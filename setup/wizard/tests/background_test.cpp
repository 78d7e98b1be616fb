// The background window's geometry by mode, its 64-band gradient and the item layout.
#include <gtest/gtest.h>

#include "setup/wizard/background.h"

namespace setup::wizard {
namespace {

TEST(Background, WindowModes) {
  EXPECT_EQ(BackWindowRect(0, 1024, 768), (Rect{0, 0, 1024, 768}));  // maximized
  EXPECT_EQ(BackWindowRect(1, 1024, 768), (Rect{0, 0, 1024, 768}));  // the whole screen
  EXPECT_EQ(BackWindowRect(2, 1024, 768), (Rect{128, 96, 768, 576}));  // an eighth less on each side
  EXPECT_EQ(BackWindowRect(255, 800, 600), (Rect{100, 75, 600, 450}));
}

TEST(Background, GradientOf64Bands) {
  auto colors = GradientColors(0x800000, 0x000000);  // navy to black (0x00BBGGRR)
  EXPECT_EQ(colors[0], 0x800000u);
  EXPECT_EQ(colors[63], 0x000000u);
  EXPECT_EQ(colors[32], static_cast<std::uint32_t>(0x80 - 0x80 * 32 / 63) << 16);
  for (int i = 1; i < 64; ++i) EXPECT_LE(colors[i] >> 16, colors[i - 1] >> 16) << i;
  auto mixed = GradientColors(0x0000FF, 0xFF0000);  // red to blue: both channels move
  EXPECT_EQ(mixed[0], 0x0000FFu);
  EXPECT_EQ(mixed[63], 0xFF0000u);
  EXPECT_EQ(GradientBand(0, 600), 0);
  EXPECT_EQ(GradientBand(599, 600), 63);
  EXPECT_EQ(GradientBand(300, 600), 32);
  EXPECT_EQ(GradientBand(5, 0), 0);
}

TEST(Background, ItemsFlowDownAlignedByTheirFirstOption) {
  EXPECT_EQ(PlaceBackItem(600, kBackMargin, 100, 20, 0, 0), (Rect{kBackMargin, kBackMargin, 100, 20}));
  EXPECT_EQ(PlaceBackItem(600, 50, 100, 20, 1, 10), (Rect{250, 60, 100, 20}));
  EXPECT_EQ(PlaceBackItem(600, 50, 100, 20, 2, 0), (Rect{600 - kBackMargin - 100, 50, 100, 20}));
  EXPECT_EQ(PlaceBackItem(600, 0, 10, 10, 0, 0xFFFFFFFF).y, 4096);  // absurd offsets are held
}

}  // namespace
}  // namespace setup::wizard
