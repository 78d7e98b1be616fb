#pragma once
// A rectangle whose right and bottom edges are inside it: width is right - left + 1.
#include <cstdint>

namespace TKW::UI {

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  std::int32_t Width() const { return right - left + 1; }
  std::int32_t Height() const { return bottom - top + 1; }
  bool operator==(const Rect&) const = default;
};

}  // namespace TKW::UI
