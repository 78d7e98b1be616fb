#pragma once
// The logic of TAdvPSListBox, the check list with pictures and sizes, without Qt: its value
// as text, the space key's toggle and where each part of an item is drawn.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup::wizard {

// Whether the controls draw with the system's visual styles. They do not: the host has no
// visual-styles library, so every control draws its classic look, the same on every host.
inline constexpr bool ThemesActive() { return false; }

struct AdvListItem {
  std::u16string name;
  int check = 0;  // 0 unchecked, 1 checked, 2 grayed
  bool enabled = true;
  int image = -1;  // index into the image list; below 0: none
  std::uint64_t size = 0;
};

struct AdvListOptions {
  bool flat = true;
  bool customDraw = false;
  bool showChecks = false;
  bool showFileSize = false;
  bool showImages = false;
  bool fullItemSelect = false;
  bool showDisabledChecks = true;
};

// The names of the checked items joined by "|", in list order.
std::u16string AdvListValue(const std::vector<AdvListItem>& items);
// Unchecks every item, then checks each whose name equals (without regard to case) one of
// the "|"-separated names.
void SetAdvListValue(std::vector<AdvListItem>& items, std::u16string_view value);
// The space key on an item: checked becomes unchecked, the other states checked. A disabled
// item does not change (false).
bool ToggleAdvItem(AdvListItem& item);

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

// Where the parts of one item go within its rectangle.
struct AdvItemLayout {
  std::optional<Box> checkBox;  // with ShowChecks (and CustomDraw)
  int checkState = 0;           // as drawn: a disabled item without ShowDisabledChecks is unchecked
  std::optional<Box> image;     // with ShowImages and an image index of 0 or more
  Box selection;                // what the selection colour covers
  int textX = 0;                // the text's left edge
  std::optional<std::uint64_t> size;  // the size to show right-aligned, 2 pixels from the right
};
// checkWidth/checkHeight: the check box's size; imageWidth/imageHeight: the image list's.
// itemSize: the item-size callback (index in, size out), when set.
AdvItemLayout LayoutAdvItem(const AdvListOptions& options, const AdvListItem& item, int index, const Box& rect,
                            int checkWidth, int checkHeight, int imageWidth, int imageHeight,
                            const std::function<std::uint64_t(int)>& itemSize);
// The item height: the text's, or with CustomDraw the tallest of text, check box and (with
// ShowImages) picture, each with a pixel above and below.
int AdvItemHeight(const AdvListOptions& options, int textHeight, int checkHeight, int imageHeight);

}  // namespace setup::wizard
