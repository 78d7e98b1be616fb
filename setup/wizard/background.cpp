/*
 * Pure geometry for the background window: its rectangle for each window mode, the 64 gradient
 * colours, the band a row falls in, and where each item goes. Nothing here draws.
 */
#include "setup/wizard/background.h"

#include <algorithm>

namespace setup::wizard {

Rect BackWindowRect(std::uint8_t windowMode, int screenWidth, int screenHeight) {
  // Modes 0 and 1 take the whole screen.
  if (windowMode == 0 || windowMode == 1) return {0, 0, screenWidth, screenHeight};
  // Any other mode takes three quarters each way, centred: 1024 by 768 gives 768 by 576 at 128,96.
  const int width = screenWidth - screenWidth / 4, height = screenHeight - screenHeight / 4;
  return {(screenWidth - width) / 2, (screenHeight - height) / 2, width, height};
}

std::array<std::uint32_t, 64> GradientColors(std::uint32_t first, std::uint32_t second) {
  std::array<std::uint32_t, 64> colors{};
  for (int i = 0; i < 64; ++i) {
    std::uint32_t color = 0;
    for (int shift : {0, 8, 16}) {
      const int a = static_cast<int>((first >> shift) & 0xFF), b = static_cast<int>((second >> shift) & 0xFF);
      // Each channel is blended on its own. Step 0 is exactly the first colour and step 63 the
      // second: a 0 to 255 channel gives 255 * 32 / 63 = 129 at step 32.
      color |= static_cast<std::uint32_t>(a + (b - a) * i / 63) << shift;
    }
    colors[static_cast<std::size_t>(i)] = color;
  }
  return colors;
}

int GradientBand(int row, int height) {
  if (height <= 0) return 0;
  // With a height of 100, row 50 falls in band 32. The clamp keeps rows outside 0..height-1 in
  // bands 0 and 63.
  return std::clamp(row * 64 / height, 0, 63);
}

Rect PlaceBackItem(int clientWidth, int top, int itemWidth, int itemHeight, std::uint8_t option1, std::uint32_t value) {
  const int y = top + static_cast<int>(std::min<std::uint32_t>(value, 4096));
  int x = kBackMargin;
  // Any option other than 1 or 2 is placed at the left margin.
  if (option1 == 1) x = (clientWidth - itemWidth) / 2;
  if (option1 == 2) x = clientWidth - kBackMargin - itemWidth;
  return {x, y, itemWidth, itemHeight};
}

}  // namespace setup::wizard
