// TAdvPSListBox's logic: its value as text, the space key, and where the parts of an item go.
#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "setup/wizard/adv_list.h"

namespace setup::wizard {
namespace {

// Only the name is set; the first test expects these items to start with check 0.
std::vector<AdvListItem> Items(std::initializer_list<const char16_t*> names) {
  std::vector<AdvListItem> items;
  for (const char16_t* n : names) items.push_back({n});
  return items;
}

TEST(AdvList, ValueChecksTheNamedItemsWithoutRegardToCase) {
  auto items = Items({u"core", u"help", u"samples"});
  // Matching ignores case, so "Core|Help" checks "core" and "help".
  SetAdvListValue(items, u"Core|Help");
  EXPECT_EQ(items[0].check, 1);
  EXPECT_EQ(items[1].check, 1);
  EXPECT_EQ(items[2].check, 0);
  EXPECT_EQ(AdvListValue(items), u"core|help");  // the items' own names, in list order
  // Setting again unchecks what is not named; grayed items count as not checked.
  SetAdvListValue(items, u"samples||");
  EXPECT_EQ(AdvListValue(items), u"samples");
  // With check 2 the item is grayed; the value still leaves it out.
  items[0].check = 2;
  EXPECT_EQ(AdvListValue(items), u"samples");
  SetAdvListValue(items, u"");
  EXPECT_EQ(AdvListValue(items), u"");
  EXPECT_EQ(items[0].check, 0);
}

TEST(AdvList, SpaceTogglesOnlyEnabledItems) {
  struct Case {
    int check;
    bool enabled;
    bool toggled;
    int after;
  } cases[] = {{0, true, true, 1}, {1, true, true, 0}, {2, true, true, 1}, {1, false, false, 1}, {0, false, false, 0}};
  for (const Case& c : cases) {
    AdvListItem item{u"x", c.check, c.enabled};
    EXPECT_EQ(ToggleAdvItem(item), c.toggled) << c.check << c.enabled;
    EXPECT_EQ(item.check, c.after) << c.check << c.enabled;
  }
}

TEST(AdvList, LayoutOfAnItem) {
  // The tests lay the item out in a 200-wide, 20-high row at y 20. The 13-by-13 check box is
  // centred at y 23, the selection starts right after it (x 13, width 187), and the text starts at
  // 15, two to its right.
  const Box rect{0, 20, 200, 20};
  // The callback is called with the item index, 3 in the tests, so it gives 3000. This replaces
  // the stored 2048.
  const auto sizes = [](int index) { return static_cast<std::uint64_t>(index) * 1000; };
  AdvListOptions plain;
  AdvListOptions checks;
  checks.customDraw = checks.showChecks = true;
  AdvListOptions full = checks;
  full.fullItemSelect = true;
  AdvListOptions all = checks;
  // With pictures shown, image index 0 puts a 16-by-16 picture at x 13, y 22, and the text moves
  // to 35. Image index -1 draws no picture and leaves the text at 15.
  all.showImages = all.showFileSize = true;
  AdvListOptions hideDisabled = checks;
  hideDisabled.showDisabledChecks = false;
  AdvListOptions notDrawn = checks;
  notDrawn.customDraw = false;
  struct Case {
    const char* what;
    AdvListOptions options;
    AdvListItem item;
    bool callback;
    std::optional<Box> check;
    int state;
    std::optional<Box> image;
    Box selection;
    int textX;
    std::optional<std::uint64_t> size;
  } cases[] = {
      {"plain text", plain, {u"a", 1}, false, {}, 0, {}, rect, 2, {}},
      {"checks without custom drawing", notDrawn, {u"a", 1}, false, {}, 0, {}, rect, 2, {}},
      {"check box first", checks, {u"a", 1}, false, Box{0, 23, 13, 13}, 1, {}, Box{13, 20, 187, 20}, 15, {}},
      {"full selection", full, {u"a", 2}, false, Box{0, 23, 13, 13}, 2, {}, rect, 15, {}},
      {"disabled shown checked", checks, {u"a", 1, false}, false, Box{0, 23, 13, 13}, 1, {}, Box{13, 20, 187, 20}, 15, {}},
      {"disabled drawn unchecked", hideDisabled, {u"a", 1, false}, false, Box{0, 23, 13, 13}, 0, {}, Box{13, 20, 187, 20}, 15, {}},
      {"picture and size", all, {u"a", 1, true, 0, 2048}, false, Box{0, 23, 13, 13}, 1, Box{13, 22, 16, 16},
       Box{13, 20, 187, 20}, 35, 2048},
      {"size from the callback", all, {u"a", 1, true, -1, 2048}, true, Box{0, 23, 13, 13}, 1, {}, Box{13, 20, 187, 20},
       15, 3000},
      {"no size when unchecked", all, {u"a", 0, true, -1, 2048}, false, Box{0, 23, 13, 13}, 0, {}, Box{13, 20, 187, 20},
       15, {}},
      {"no size of 0", all, {u"a", 1, true, -1, 0}, false, Box{0, 23, 13, 13}, 1, {}, Box{13, 20, 187, 20}, 15, {}},
  };
  for (const Case& c : cases) {
    // The size is given only when the item is checked and the size is not 0.
    AdvItemLayout layout = LayoutAdvItem(c.options, c.item, 3, rect, 13, 13, 16, 16,
                                         c.callback ? std::function<std::uint64_t(int)>(sizes) : nullptr);
    EXPECT_EQ(layout.checkBox, c.check) << c.what;
    EXPECT_EQ(layout.checkState, c.state) << c.what;
    EXPECT_EQ(layout.image, c.image) << c.what;
    EXPECT_EQ(layout.selection, c.selection) << c.what;
    EXPECT_EQ(layout.textX, c.textX) << c.what;
    EXPECT_EQ(layout.size, c.size) << c.what;
  }
}

TEST(AdvList, ItemHeightFollowsCustomDrawingAndPictures) {
  AdvListOptions options;
  // Each expected height is two more than the tallest part that counts. Plain items use only the
  // 14 text height, giving 16. With checks, the 13-high box over the 10 text gives 15. With
  // pictures, the 32 picture gives 34.
  EXPECT_EQ(AdvItemHeight(options, 14, 13, 32), 16);
  options.customDraw = options.showChecks = true;
  EXPECT_EQ(AdvItemHeight(options, 10, 13, 32), 15);
  options.showImages = true;
  EXPECT_EQ(AdvItemHeight(options, 10, 13, 32), 34);
}

}  // namespace
}  // namespace setup::wizard
