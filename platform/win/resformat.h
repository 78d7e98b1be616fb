#pragma once
// Readers of the compiled resource formats: the 32-bit resource file that the resource
// compiler writes (a sequence of entries, each a header and its data, DWORD aligned) and the
// formats inside it: dialog templates (plain and extended), string tables, accelerator
// tables, menus, the soft-key bar layout, device-independent bitmaps and icons.
//
// Every reader takes bytes with their length, never reads outside them, and refuses
// malformed input with ResourceError saying what is wrong and where. No Qt here.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace platform::win::res {

class ResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Bytes = std::span<const std::uint8_t>;

// Resource types with the system's numbers.
inline constexpr std::uint16_t RT_CURSOR = 1;
inline constexpr std::uint16_t RT_BITMAP = 2;
inline constexpr std::uint16_t RT_ICON = 3;
inline constexpr std::uint16_t RT_MENU = 4;
inline constexpr std::uint16_t RT_DIALOG = 5;
inline constexpr std::uint16_t RT_STRING = 6;
inline constexpr std::uint16_t RT_ACCELERATOR = 9;
inline constexpr std::uint16_t RT_RCDATA = 10;
inline constexpr std::uint16_t RT_GROUP_ICON = 14;
inline constexpr std::uint16_t RT_VERSION = 16;

// A name or type: an ordinal (0xFFFF followed by a number) or a wide string.
struct NameOrId {
  std::optional<std::uint16_t> id;
  std::u16string name;

  bool IsId() const { return id.has_value(); }
  bool operator==(const NameOrId&) const = default;
  static NameOrId Id(std::uint16_t v) { return NameOrId{v, {}}; }
  static NameOrId Name(std::u16string s) { return NameOrId{std::nullopt, std::move(s)}; }
};

// One entry of a resource file. `data` points into the bytes given to ParseResFile.
struct ResourceEntry {
  NameOrId type;
  NameOrId name;
  std::uint16_t language = 0;
  Bytes data;
};

// Reads a whole resource file. The leading empty entry that marks the 32-bit format is
// required and not returned.
std::vector<ResourceEntry> ParseResFile(Bytes file);

// --- dialog templates ---

// Class atoms of the standard controls.
inline constexpr std::uint16_t kAtomButton = 0x0080;
inline constexpr std::uint16_t kAtomEdit = 0x0081;
inline constexpr std::uint16_t kAtomStatic = 0x0082;
inline constexpr std::uint16_t kAtomListBox = 0x0083;
inline constexpr std::uint16_t kAtomScrollBar = 0x0084;
inline constexpr std::uint16_t kAtomComboBox = 0x0085;

struct DialogItem {
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t id = 0;  // 16 bits in a plain template, 32 in an extended one
  NameOrId windowClass;
  NameOrId title;
  Bytes creationData;  // without its length word
};

struct DialogTemplate {
  bool extended = false;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrId menu;         // empty name when there is none
  NameOrId windowClass;  // empty name for the standard dialog class
  std::u16string title;
  bool hasFont = false;  // DS_SETFONT (or DS_SHELLFONT)
  std::uint16_t pointSize = 0;
  std::uint16_t weight = 0;
  bool italic = false;
  std::u16string faceName;
  std::vector<DialogItem> items;
};

inline constexpr std::uint32_t DS_SETFONT = 0x40;

// Reads a dialog template (plain, or extended when it starts with 1, 0xFFFF).
DialogTemplate ParseDialogTemplate(Bytes data);

// --- strings, accelerators, menus, soft-key bar ---

// The 16 strings of one string-table block (block n holds IDs 16(n-1) .. 16(n-1)+15).
std::vector<std::u16string> ParseStringBlock(Bytes data);

struct AcceleratorEntry {
  std::uint8_t flags = 0;  // FVIRTKEY, FSHIFT, FCONTROL, FALT
  std::uint16_t key = 0;
  std::uint16_t command = 0;
};
std::vector<AcceleratorEntry> ParseAccelerators(Bytes data);

struct MenuItem {
  std::uint16_t flags = 0;  // MF_GRAYED 0x1, MF_CHECKED 0x8, MF_POPUP 0x10, MF_SEPARATOR (id 0, no text)
  std::uint16_t id = 0;
  std::u16string text;
  std::vector<MenuItem> children;  // for pop-ups
  bool IsPopup() const { return (flags & 0x10) != 0; }
  bool IsSeparator() const { return !IsPopup() && id == 0 && text.empty(); }
};
std::vector<MenuItem> ParseMenu(Bytes data);

// The soft-key bar layout kept as RCDATA: the menu resource ID, the button count, then seven
// words per button: image, command, state, style, string ID, reserved, pop-up index
// (0xFFFF: no pop-up).
struct SoftKeyButton {
  std::uint16_t image = 0;
  std::uint16_t command = 0;
  std::uint16_t state = 0;
  std::uint16_t style = 0;
  std::uint16_t stringId = 0;
  std::uint16_t popupIndex = 0xFFFF;
};
struct SoftKeyBarLayout {
  std::uint16_t menuId = 0;
  std::vector<SoftKeyButton> buttons;
};
SoftKeyBarLayout ParseSoftKeyBar(Bytes data);

// --- images ---

// A decoded image: 32-bit 0xAARRGGBB pixels, top row first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Largest width or height accepted for an image.
inline constexpr int kMaxImageSide = 4096;

// A packed device-independent bitmap (header, colour table, bits), as RT_BITMAP holds it:
// 1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed or with bit fields, bottom-up or
// top-down. Pixels come out opaque.
Image ParseDib(Bytes data);

// An RT_ICON image: a DIB of doubled height (colour bits, then the 1-bit AND mask) or PNG
// bytes (returned as `png` for the caller's decoder).
struct IconImage {
  Image image;
  bool isPng = false;
  Bytes png;
};
IconImage ParseIconImage(Bytes data);

struct IconGroupEntry {
  int width = 0;  // 0 in the file means 256
  int height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t bytes = 0;
  std::uint16_t iconId = 0;  // the RT_ICON resource
};
std::vector<IconGroupEntry> ParseIconGroup(Bytes data);

}  // namespace platform::win::res
