/*
 * Keeps the check list's rules apart from any widget: it turns item check states into a "|"-joined
 * string of names and back, toggles one item, and works out where each part of an item is drawn
 * and how tall a row is. The widget reads its items into AdvListItem values, passes them here and
 * writes any changed states back. Setting a value only ever yields states 0 and 1.
 */
#include "setup/wizard/adv_list.h"

#include <algorithm>

#include "platform/text/text.h"

namespace setup::wizard {

std::u16string AdvListValue(const std::vector<AdvListItem>& items) {
  std::u16string value;
  for (const auto& item : items) {
    // Only state 1 counts, so grayed items (2) are left out: items a (1), b (2), c (1) give "a|c".
    if (item.check != 1) continue;
    if (!value.empty()) value += u'|';
    value += item.name;
  }
  return value;
}

void SetAdvListValue(std::vector<AdvListItem>& items, std::u16string_view value) {
  std::vector<std::u16string_view> names;
  // Running while start <= size reaches the segment after the last bar. The bar > start test drops
  // empty segments, so "a||b" gives a and b, and an empty value gives no names.
  for (std::size_t start = 0; start <= value.size();) {
    std::size_t bar = value.find(u'|', start);
    if (bar == std::u16string_view::npos) bar = value.size();
    if (bar > start) names.push_back(value.substr(start, bar - start));
    start = bar + 1;
  }
  for (auto& item : items) {
    // Every item is reset first, grayed and disabled ones too, so a name missing from the value
    // always ends unchecked.
    item.check = 0;
    for (auto name : names) {
      if (platform::text::EqualsIgnoreCase(item.name, name)) item.check = 1;
    }
  }
}

bool ToggleAdvItem(AdvListItem& item) {
  if (!item.enabled) return false;
  // Grayed (2) and unchecked (0) both become checked.
  item.check = item.check == 1 ? 0 : 1;
  return true;
}

AdvItemLayout LayoutAdvItem(const AdvListOptions& options, const AdvListItem& item, int index, const Box& rect,
                            int checkWidth, int checkHeight, int imageWidth, int imageHeight,
                            const std::function<std::uint64_t(int)>& itemSize) {
  AdvItemLayout layout;
  layout.selection = rect;
  // Without custom drawing there is no check box or image, and the selection covers the whole
  // rectangle.
  if (!options.customDraw) {
    layout.textX = rect.x + 2;
    return layout;
  }
  int x = rect.x;
  if (options.showChecks) {
    // Centred vertically: a row 17 high with a 13-pixel box puts the box 2 pixels down.
    layout.checkBox = Box{x, rect.y + (rect.height - checkHeight) / 2, checkWidth, checkHeight};
    layout.checkState = !item.enabled && !options.showDisabledChecks ? 0 : item.check;
    x += checkWidth;
    // The selection leaves out the check column, clamped at 0 width for rows narrower than the
    // box.
    if (!options.fullItemSelect) layout.selection = Box{x, rect.y, std::max(rect.width - checkWidth, 0), rect.height};
  }
  if (options.showImages && item.image >= 0) {
    layout.image = Box{x, rect.y + (rect.height - imageHeight) / 2, imageWidth, imageHeight};
    x += imageWidth + 4;
  }
  layout.textX = x + 2;
  // A size is shown only for checked items. The callback, when set, replaces the stored size, and
  // a size of 0 shows nothing.
  if (options.showFileSize && item.check == 1) {
    const std::uint64_t size = itemSize ? itemSize(index) : item.size;
    if (size != 0) layout.size = size;
  }
  return layout;
}

int AdvItemHeight(const AdvListOptions& options, int textHeight, int checkHeight, int imageHeight) {
  int height = textHeight;
  if (options.customDraw) {
    if (options.showChecks) height = std::max(height, checkHeight);
    if (options.showImages) height = std::max(height, imageHeight);
  }
  // With custom drawing, checks and images, text 15, box 13 and image 16 give 18.
  return height + 2;
}

}  // namespace setup::wizard
