#pragma once
// The background window's geometry, gradient and item layout (no drawing here; the Qt window
// is TfrmBackWindow in back_window.h).
#include <array>
#include <cstdint>

namespace setup::wizard {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// Window mode 1: borderless over the whole screen at 0,0; 0: maximized (the screen); other
// values: the screen less one eighth in each direction, centred.
Rect BackWindowRect(std::uint8_t windowMode, int screenWidth, int screenHeight);

// 64 colours (COLORREF 0x00BBGGRR) blended from the first to the second.
std::array<std::uint32_t, 64> GradientColors(std::uint32_t first, std::uint32_t second);
// The band of the gradient a row of a client area of `height` rows falls in (0..63).
int GradientBand(int row, int height);

// Where a background item goes: items flow down from the top, `option1` aligns them
// (0 left, 1 centre, 2 right) and `value` adds space above them (pixels, at most 4096).
inline constexpr int kBackMargin = 24, kBackGap = 8;
Rect PlaceBackItem(int clientWidth, int top, int itemWidth, int itemHeight, std::uint8_t option1, std::uint32_t value);

}  // namespace setup::wizard
