/*
 * Turns the section-9 control records into what a page needs: the kind and sub-kind of a record
 * pick a control class, and a private per-class table supplies its class name, name suffix, font
 * slot and name slot. It also parses the text slots: item lists, integers and font specs.
 * ControlNames keeps the taken names between Take calls so each name in one window is unique. It
 * also clamps page sizes and maps check box and check list states to values and back, with
 * CheckBoxValue remembering the last value set.
 */
#include "setup/wizard/page_records.h"

#include <charconv>

#include "platform/text/text.h"

namespace setup::wizard {

using platform::text::EqualsIgnoreCase;
using platform::text::ToUpper;

namespace {

// One row of the class table; a slot of 0 means the class has no such slot.
struct ClassInfo {
  const char* name;
  std::u16string_view suffix;
  int fontSlot;
  int nameSlot;
};

ClassInfo Info(ControlClass cls) {
  switch (cls) {
    case ControlClass::Label: return {"TPSLabel", u"_Label", 2, 0};
    case ControlClass::Edit: return {"TPSEdit", u"_TextBox", 2, 0};
    case ControlClass::Button: return {"TPSButton", u"_Button", 2, 5};
    case ControlClass::CheckBox: return {"TPSCheckBox", u"_CheckBox", 2, 0};
    case ControlClass::RadioButton: return {"TPSRadioButton", u"_RadioBox", 2, 0};
    case ControlClass::License: return {"TPSLicense", u"_License", 1, 0};
    case ControlClass::NotDeletedList: return {"TPSNotDeletedList", u"_NotDeleted", 1, 0};
    case ControlClass::DirList: return {"TPSDirList", u"_DirList", 1, 0};
    case ControlClass::MemoList: return {"TPSMemoList", u"_MemoList", 1, 5};
    case ControlClass::ListBox: return {"TPSListBox", u"_ListBox", 1, 5};
    case ControlClass::DriveCombo: return {"TPSDriveCombo", u"_DriveCombo", 1, 0};
    case ControlClass::ComboBox: return {"TPSComboBox", u"_ComboBox", 1, 6};
    case ControlClass::Image: return {"TPSImage", u"_Image", 0, 0};
    case ControlClass::ImageButton: return {"TPSImageButton", u"_ImageButton", 0, 0};
    case ControlClass::Line: return {"TPSLine", u"_Line", 0, 0};
    case ControlClass::Shape: return {"TPSShape", u"_Shape", 0, 0};
    case ControlClass::Frame: return {"TPSFrame", u"_Frame", 2, 0};
    case ControlClass::Progress: return {"TPSProgress", u"_Progress", 0, 0};
    case ControlClass::None: break;
  }
  // ControlClass::None, and any value outside the listed cases, gets an empty name and suffix and
  // no slots, so ClassName gives "" rather than null.
  return {"", u"", 0, 0};
}

}  // namespace

// Kind 12 and any unlisted kind give None. For kind 6, sub-kinds 1 and 10 give License, and any
// other sub-kind not listed (e.g. 3) gives ListBox. For kind 7, only sub-kind 16 is a drive box.
ControlClass ClassOf(std::uint8_t kind, std::uint8_t subKind) {
  switch (kind) {
    case 1: return ControlClass::Label;
    case 2: return ControlClass::Edit;
    case 3: return ControlClass::Button;
    case 4: return ControlClass::CheckBox;
    case 5: return ControlClass::RadioButton;
    case 6:
      switch (subKind) {
        case 1: case 10: return ControlClass::License;
        case 12: return ControlClass::NotDeletedList;
        case 15: return ControlClass::DirList;
        case 17: return ControlClass::MemoList;
        default: return ControlClass::ListBox;
      }
    case 7: return subKind == 16 ? ControlClass::DriveCombo : ControlClass::ComboBox;
    case 8: return ControlClass::Image;
    case 9: return ControlClass::ImageButton;
    case 10: return ControlClass::Line;
    case 11: return ControlClass::Shape;
    case 13: return ControlClass::Frame;
    case 14: return ControlClass::Progress;
    default: return ControlClass::None;
  }
}

const char* ClassName(ControlClass cls) { return Info(cls).name; }
std::u16string_view NameSuffix(ControlClass cls) { return Info(cls).suffix; }
int FontSlot(ControlClass cls) { return Info(cls).fontSlot; }
int NameSlot(ControlClass cls) { return Info(cls).nameSlot; }

// Each "|" ends an entry and the text after the last bar is kept as an entry; e.g. "a||b|c" gives
// {"a", "b", "c"}, with the empty entry dropped.
std::vector<std::u16string> ParseItemList(std::u16string_view text) {
  std::vector<std::u16string> items;
  while (!text.empty()) {
    std::size_t bar = text.find(u'|');
    std::u16string_view item = text.substr(0, bar);
    if (!item.empty()) items.emplace_back(item);
    if (bar == std::u16string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return items;
}

int SlotInteger(std::u16string_view text, int fallback) {
  std::string ascii;
  for (char16_t c : text) {
    // Any non-ASCII character makes the whole text invalid instead of being narrowed.
    if (c > 0x7F) return fallback;
    ascii += static_cast<char>(c);
  }
  while (!ascii.empty() && ascii.front() == ' ') ascii.erase(ascii.begin());
  while (!ascii.empty() && ascii.back() == ' ') ascii.pop_back();
  int value = 0;
  // Only outer spaces are trimmed; a leading "-" parses but "+" does not. " 12 " gives 12, while
  // "12x", "", "+5" and out-of-range values give the fallback.
  auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (ascii.empty() || ec != std::errc() || end != ascii.data() + ascii.size()) return fallback;
  return value;
}

std::optional<FontSpec> ParseFontSpec(std::u16string_view spec) {
  if (spec.empty()) return std::nullopt;
  std::vector<std::u16string> fields;
  // Split like ParseItemList but keeping empty fields, so positions stay fixed: "Arial||255" gives
  // face "Arial", no size, colour 255.
  while (!spec.empty()) {  // empty fields count here: they keep the page font's value
    std::size_t bar = spec.find(u'|');
    fields.emplace_back(spec.substr(0, bar));
    if (bar == std::u16string_view::npos) break;
    spec.remove_prefix(bar + 1);
  }
  FontSpec font;
  auto number = [&fields](std::size_t i) -> std::optional<long long> {
    if (i >= fields.size()) return std::nullopt;
    std::string ascii;
    for (char16_t c : fields[i]) {
      if (c > 0x7F) return std::nullopt;
      ascii += static_cast<char>(c);
    }
    long long value = 0;
    auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ascii.empty() || ec != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
  };
  // The face is copied even when empty, so an empty face field yields an empty string rather than
  // no face.
  if (!fields.empty()) font.face = fields[0];
  // Sizes outside 1..1000 leave the size unset.
  if (auto size = number(1); size && *size > 0 && *size <= 1000) font.size = static_cast<int>(*size);
  // Negative values wrap on the cast: -1 becomes 0xFFFFFFFF and -2147483648 becomes 0x80000000,
  // both with the high bit set.
  if (auto color = number(2); color && *color >= -2147483648LL && *color <= 0xFFFFFFFFLL) {
    font.color = static_cast<std::uint32_t>(*color);
  }
  if (auto style = number(3); style && *style >= 0 && *style <= 255) font.style = static_cast<std::uint8_t>(*style);
  if (auto charset = number(4); charset && *charset >= 0 && *charset <= 255) {
    font.charset = static_cast<std::uint8_t>(*charset);
  }
  return font;
}

bool IsInstallPage(std::u16string_view name) { return EqualsIgnoreCase(name, u"INSTALL"); }

std::u16string StyleContainerName(std::u16string_view stylePage) {
  std::u16string name = u"Style_";
  // E.g. "Setup-Main" gives "Style_Setup_Main".
  for (char16_t c : stylePage) name += c == u'-' ? u'_' : c;
  return name;
}

// The bare base is tried first, then numbers from 1 upward. A second label on page "Welcome"
// becomes "Welcome_Label1", and so does "WELCOME" because the names are compared in upper case.
std::u16string ControlNames::Take(std::u16string_view pageName, ControlClass cls) {
  const std::u16string base = std::u16string(pageName) + std::u16string(NameSuffix(cls));
  std::u16string name = base;
  for (int n = 1; taken_.count(ToUpper(name)); ++n) {
    std::u16string number;
    for (char c : std::to_string(n)) number += static_cast<char16_t>(c);
    name = base + number;
  }
  taken_.insert(ToUpper(name));
  return name;
}

// A side of exactly kMaxPageSide is kept. A side of 0 or 20000 is replaced by the default (480 or
// 360) and sets clamped.
PageSize ClampedPageSize(const package::TSetupDialog& page) {
  PageSize size{static_cast<int>(std::min<std::uint32_t>(page.width, kMaxPageSide)),
                static_cast<int>(std::min<std::uint32_t>(page.height, kMaxPageSide)), false};
  if (page.width == 0 || page.width > kMaxPageSide) {
    size.width = kDefaultPageWidth;
    size.clamped = true;
  }
  if (page.height == 0 || page.height > kMaxPageSide) {
    size.height = kDefaultPageHeight;
    size.clamped = true;
  }
  return size;
}

bool CheckBoxValue::Set(std::u16string_view value, bool checked) {
  // Re-setting the same value keeps the caller's current state, so a toggle by the user survives a
  // repeated set. Since value_ starts empty, a first set of "" also changes nothing.
  if (value == value_) return checked;
  checked = EqualsIgnoreCase(value, checkedValue_);
  value_ = value;
  return checked;
}

std::u16string CheckBoxValue::Get(bool checked) const {
  if (checked) return checkedValue_;
  // An unchecked box whose last value looks like "%NAME%" reads back that value instead of the
  // unchecked value.
  if (value_.size() >= 2 && value_.front() == u'%' && value_.back() == u'%') return value_;
  return uncheckedValue_;
}

std::u16string CheckListValue(const std::vector<std::u16string>& items, const std::vector<bool>& checked) {
  std::u16string value;
  // Only the pairs up to the shorter of the two vectors are used.
  for (std::size_t i = 0; i < items.size() && i < checked.size(); ++i) {
    if (!checked[i]) continue;
    if (!value.empty()) value += u'|';
    value += items[i];
  }
  return value;
}

// Names match without regard to case and unknown names are ignored. Every item equal to a given
// name is checked, duplicates included.
std::vector<bool> CheckListSelection(const std::vector<std::u16string>& items, std::u16string_view value) {
  std::vector<bool> checked(items.size(), false);
  for (const auto& name : ParseItemList(value)) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (EqualsIgnoreCase(items[i], name)) checked[i] = true;
    }
  }
  return checked;
}

}  // namespace setup::wizard
