#pragma once
// What a page is built from: the control records of package section 9 read by kind (which
// class, which name, which text slot holds what), font specs, item lists and switches.
// No drawing here; the Qt controls in page_controls.h use it.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "setup/package/package.h"

namespace setup::wizard {

enum class ControlClass {
  None,  // kind 12 (a style page's content area) and unknown kinds: nothing is created
  Label, Edit, Button, CheckBox, RadioButton, License, NotDeletedList, DirList, MemoList, ListBox,
  DriveCombo, ComboBox, Image, ImageButton, Line, Shape, Frame, Progress,
};

// Kinds 6 and 7 choose the class by sub-kind.
ControlClass ClassOf(std::uint8_t kind, std::uint8_t subKind);
const char* ClassName(ControlClass cls);       // "TPSLabel", …
std::u16string_view NameSuffix(ControlClass cls);  // u"_Label", …

inline constexpr std::uint8_t kKindButton = 3;
inline constexpr std::uint8_t kKindContentArea = 12;
inline constexpr int kButtonNormal = 0, kButtonCancel = 1, kButtonDefault = 2;

// The slot (1..6) holding the font spec of a class, 0 for none.
int FontSlot(ControlClass cls);
// The slot holding the name the list commands use (list box and memo list 5, combo box 6),
// or the button name of a button (5); 0 for none.
int NameSlot(ControlClass cls);

// "face|size|colour|style|charset|". Empty: no spec (the page font stays). Missing or
// malformed fields keep the page font's value.
struct FontSpec {
  std::u16string face;
  std::optional<int> size;              // points
  std::optional<std::uint32_t> color;   // a COLORREF, or a system colour (high bit set)
  std::optional<std::uint8_t> style;    // 1 bold, 2 italic, 4 underline, 8 strike-out
  std::optional<std::uint8_t> charset;
};
std::optional<FontSpec> ParseFontSpec(std::u16string_view spec);

// Entries each ended by "|" (a last entry without one counts too); empty entries skipped.
std::vector<std::u16string> ParseItemList(std::u16string_view text);
// A switch is on exactly when its text is "1".
inline bool SwitchOn(std::u16string_view text) { return text == u"1"; }
// A decimal integer; `fallback` when the text is none.
int SlotInteger(std::u16string_view text, int fallback = 0);

// The page named "INSTALL", in any case, is the install page.
bool IsInstallPage(std::u16string_view name);
// "Style_" and the style page's name with "-" made "_".
std::u16string StyleContainerName(std::u16string_view stylePage);

// Control names of one window: the page name and the class suffix, with a number appended
// (1, 2, …) when the name is already taken. Names compare without regard to case.
class ControlNames {
 public:
  std::u16string Take(std::u16string_view pageName, ControlClass cls);

 private:
  std::set<std::u16string> taken_;  // upper case
};

// Page sizes from the package are clamped: 0 or more than this gives a sensible size.
inline constexpr std::uint32_t kMaxPageSide = 16384;
inline constexpr int kDefaultPageWidth = 480, kDefaultPageHeight = 360;
// The page's client size, clamped; `clamped` tells whether the record's size was absurd.
struct PageSize {
  int width = 0, height = 0;
  bool clamped = false;
};
PageSize ClampedPageSize(const package::TSetupDialog& page);

// Value binding of a check box: the checked and unchecked values, and the value last set.
class CheckBoxValue {
 public:
  void SetCheckedValue(std::u16string value) { checkedValue_ = std::move(value); }
  void SetUncheckedValue(std::u16string value) { uncheckedValue_ = std::move(value); }
  const std::u16string& CheckedValue() const { return checkedValue_; }
  // Setting a value that differs from the current one checks the box exactly when it equals
  // the checked value (case-insensitive); returns the new checked state.
  bool Set(std::u16string_view value, bool checked);
  // The value read back for a box in this state.
  std::u16string Get(bool checked) const;

 private:
  std::u16string checkedValue_ = u"1";
  std::u16string uncheckedValue_ = u"0";
  std::u16string value_;
};

// The check list's value: checked item names joined by "|", and its reverse.
std::u16string CheckListValue(const std::vector<std::u16string>& items, const std::vector<bool>& checked);
std::vector<bool> CheckListSelection(const std::vector<std::u16string>& items, std::u16string_view value);

}  // namespace setup::wizard
