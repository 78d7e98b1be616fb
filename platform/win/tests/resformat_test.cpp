// The readers of the compiled resource formats, on the test program's own compiled script
// and on hand-made malformed bytes.
#include "platform/win/resformat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/resources.h"

using namespace platform::win;
using namespace platform::win::res;

namespace {

// The bytes of one of this test program's resources.
Bytes Resource(WORD type, WORD id) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
  EXPECT_NE(r, nullptr) << type << "/" << id;
  if (!r) return {};
  auto* p = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, r)));
  return Bytes(p, SizeofResource(nullptr, r));
}

// Little-endian byte building for hand-made inputs.
struct Builder {
  std::vector<std::uint8_t> b;
  Builder& U16(std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
  }
  Builder& U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16)); }
  Builder& Str(std::u16string_view s) {
    for (char16_t c : s) U16(c);
    return U16(0);
  }
  Builder& Pad(std::size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  Bytes Span() const { return Bytes(b.data(), b.size()); }
};

// A resource file entry header (ordinal type and name) followed by its data.
void Entry(Builder& f, std::uint16_t type, std::uint16_t name, const std::vector<std::uint8_t>& data) {
  f.U32(static_cast<std::uint32_t>(data.size())).U32(32).U16(0xFFFF).U16(type).U16(0xFFFF).U16(name);
  f.U32(0).U16(0x30).U16(0x409).U32(0).U32(0);
  f.b.insert(f.b.end(), data.begin(), data.end());
  while (f.b.size() % 4) f.b.push_back(0);
}

TEST(ResFormat, ReadsTheCompiledDialogTemplate) {
  DialogTemplate t = ParseDialogTemplate(Resource(5, 200));
  EXPECT_FALSE(t.extended);
  EXPECT_EQ(t.title, u"Settings");
  EXPECT_TRUE(t.hasFont);
  EXPECT_EQ(t.pointSize, 8);
  EXPECT_EQ(t.faceName, u"MS Shell Dlg");
  EXPECT_EQ(t.cx, 160);
  ASSERT_EQ(t.items.size(), 10u);
  EXPECT_EQ(t.items[1].id, 1018u);
  EXPECT_EQ(t.items[1].windowClass, NameOrId::Id(kAtomComboBox));
  EXPECT_EQ(t.items[6].title, NameOrId::Id(101));  // the icon, named by an ordinal
  EXPECT_EQ(t.items[7].windowClass, NameOrId::Name(u"Static"));
  EXPECT_EQ(t.items[8].title, NameOrId::Name(u"OK"));
  EXPECT_EQ(t.items[8].x, 4);
  EXPECT_EQ(t.items[8].y, 140);

  DialogTemplate ex = ParseDialogTemplate(Resource(5, 201));
  EXPECT_TRUE(ex.extended);
  EXPECT_EQ(ex.weight, 700);
  EXPECT_TRUE(ex.italic);
  EXPECT_EQ(ex.faceName, u"Tahoma");
  ASSERT_EQ(ex.items.size(), 2u);
  EXPECT_EQ(ex.items[1].id, 1u);
}

TEST(ResFormat, EveryTruncatedDialogTemplateIsRefused) {
  for (WORD id : {200, 201}) {
    Bytes full = Resource(5, id);
    ASSERT_GT(full.size(), 40u);
    for (std::size_t n = 0; n < full.size(); ++n) {
      EXPECT_THROW(ParseDialogTemplate(full.first(n)), ResourceError) << id << " cut at " << n;
    }
  }
}

TEST(ResFormat, MalformedDialogTemplatesAreRefused) {
  // An item count far beyond the bytes, and a creation data length of 1.
  Builder many;
  many.U32(0).U32(0).U16(5000).U16(0).U16(0).U16(10).U16(10).U16(0).U16(0).U16(0);
  EXPECT_THROW(ParseDialogTemplate(many.Span()), ResourceError);
  Builder odd;
  odd.U32(0).U32(0).U16(1).U16(0).U16(0).U16(10).U16(10).U16(0).U16(0).U16(0);
  odd.Pad(2);  // to the item's DWORD boundary
  odd.U32(0).U32(0).U16(0).U16(0).U16(5).U16(5).U16(7).U16(0xFFFF).U16(0x82).U16(0).U16(1);
  EXPECT_THROW(ParseDialogTemplate(odd.Span()), ResourceError);
  // A title without its terminating NUL.
  Builder open;
  open.U32(0).U32(0).U16(0).U16(0).U16(0).U16(10).U16(10).U16(0).U16(0).U16('a').U16('b');
  EXPECT_THROW(ParseDialogTemplate(open.Span()), ResourceError);
}

TEST(ResFormat, ReadsStringsAcceleratorsMenusAndTheSoftKeyBar) {
  auto block = ParseStringBlock(Resource(6, 1));  // IDs 0..15
  EXPECT_EQ(block[1], u"Brindle");
  EXPECT_EQ(block[0], u"");
  auto accel = ParseAccelerators(Resource(9, 2));
  ASSERT_EQ(accel.size(), 2u);
  EXPECT_EQ(accel[0].key, 1);  // "^A" is the character Ctrl+A types
  EXPECT_EQ(accel[0].command, 0x8007);
  EXPECT_EQ(accel[1].flags, 0x01 | 0x08);  // FVIRTKEY | FCONTROL
  EXPECT_EQ(accel[1].key, 'Q');
  auto menu = ParseMenu(Resource(4, 102));
  ASSERT_EQ(menu.size(), 1u);
  ASSERT_TRUE(menu[0].IsPopup());
  ASSERT_EQ(menu[0].children.size(), 5u);
  EXPECT_EQ(menu[0].children[1].text, u"Settings");
  EXPECT_TRUE(menu[0].children[2].IsSeparator());
  EXPECT_EQ(menu[0].children[4].id, 0x800D);
  auto bar = ParseSoftKeyBar(Resource(10, 102));
  EXPECT_EQ(bar.menuId, 102);
  ASSERT_EQ(bar.buttons.size(), 2u);
  EXPECT_EQ(bar.buttons[0].command, 40000);
  EXPECT_EQ(bar.buttons[0].stringId, 103);
  EXPECT_EQ(bar.buttons[0].popupIndex, 0xFFFF);
  EXPECT_EQ(bar.buttons[1].popupIndex, 0);
}

TEST(ResFormat, MalformedTablesAreRefused) {
  Builder shortStrings;
  shortStrings.U16(3).U16('a');  // says 3 characters, holds 1
  EXPECT_THROW(ParseStringBlock(shortStrings.Span()), ResourceError);
  Builder endless;
  endless.U16(0x09).U16('Q').U16(1).U16(0);  // no entry marked last
  EXPECT_THROW(ParseAccelerators(endless.Span()), ResourceError);
  Builder deep;
  deep.U16(0).U16(0);
  for (int i = 0; i < 40; ++i) deep.U16(0x10).Str(u"p");  // pop-ups inside pop-ups
  EXPECT_THROW(ParseMenu(deep.Span()), ResourceError);
  Builder extended;
  extended.U16(1).U16(4).U32(0);
  EXPECT_THROW(ParseMenu(extended.Span()), ResourceError);
  Builder bar;
  bar.U16(102).U16(3).U16(0xFFFE).U16(1);  // three keys announced, part of one given
  EXPECT_THROW(ParseSoftKeyBar(bar.Span()), ResourceError);
}

TEST(ResFormat, ResourceFilesNeedTheirMarkerAndSoundSizes) {
  Builder good;
  Entry(good, 0, 0, {});
  Entry(good, 10, 7, {1, 2, 3});
  auto entries = ParseResFile(good.Span());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].type, NameOrId::Id(10));
  EXPECT_EQ(entries[0].name, NameOrId::Id(7));
  ASSERT_EQ(entries[0].data.size(), 3u);
  EXPECT_EQ(entries[0].data[2], 3);

  EXPECT_THROW(ParseResFile(Bytes()), ResourceError);
  Builder noMarker;
  Entry(noMarker, 10, 7, {1, 2, 3});
  EXPECT_THROW(ParseResFile(noMarker.Span()), ResourceError);
  Builder dataPastEnd = good;
  dataPastEnd.b[32] = 0xFF;  // the second entry's data size
  EXPECT_THROW(ParseResFile(dataPastEnd.Span()), ResourceError);
  Builder headerPastEnd = good;
  headerPastEnd.b[36] = 0xF0;  // the second entry's header size
  EXPECT_THROW(ParseResFile(headerPastEnd.Span()), ResourceError);
  Builder stray = good;
  stray.b.push_back(7);
  EXPECT_THROW(ParseResFile(stray.Span()), ResourceError);
  for (std::size_t n = 1; n < good.b.size() - 3; ++n) {
    if (n == 32) continue;  // the marker alone is a whole (empty) file
    EXPECT_THROW(ParseResFile(good.Span().first(n)), ResourceError) << n;
  }
}

// A 2 by 2 DIB header with the bit count, followed by the colour table and bits given.
Builder Dib(std::int32_t w, std::int32_t h, std::uint16_t bits, std::uint32_t colors = 0) {
  Builder d;
  d.U32(40).U32(static_cast<std::uint32_t>(w)).U32(static_cast<std::uint32_t>(h)).U16(1).U16(bits).U32(0).U32(0);
  d.U32(0).U32(0).U32(colors).U32(0);
  return d;
}

TEST(ResFormat, ReadsBitmapsInTheirBitCountsAndRefusesBadOnes) {
  Image frame = ParseDib(Resource(2, 130));
  ASSERT_EQ(frame.width, 20);
  ASSERT_EQ(frame.height, 12);
  EXPECT_EQ(frame.pixels[0], 0xFFFF0000u);            // the red corner, top row first
  EXPECT_EQ(frame.pixels[1], 0xFF0000FFu);            // the blue frame
  EXPECT_EQ(frame.pixels[5 * 20 + 5], 0xFFFFFF00u);   // the yellow field

  Builder one = Dib(2, 2, 1, 2);
  one.U32(0x000000).U32(0xFFFFFF);           // black, white
  one.U32(0x40).U32(0x80);                   // bottom row: 01, top row: 10
  Image mono = ParseDib(one.Span());
  EXPECT_EQ(mono.pixels[0], 0xFFFFFFFFu);
  EXPECT_EQ(mono.pixels[1], 0xFF000000u);
  EXPECT_EQ(mono.pixels[3], 0xFFFFFFFFu);

  Builder topDown = Dib(1, -2, 24);
  topDown.U32(0x00FF0000).U32(0x000000FF);  // rows: blue-green-red bytes, padded
  Image td = ParseDib(topDown.Span());
  EXPECT_EQ(td.pixels[0], 0xFFFF0000u);     // first row stored is the top one

  Builder beyondTable = Dib(2, 1, 8, 2);
  beyondTable.U32(0).U32(0xFFFFFF).U32(0x00000105);  // index 5 of a 2-colour table
  EXPECT_THROW(ParseDib(beyondTable.Span()), ResourceError);
  Builder truncated = Dib(64, 64, 24);
  truncated.Pad(100);
  EXPECT_THROW(ParseDib(truncated.Span()), ResourceError);
  EXPECT_THROW(ParseDib(Dib(0, 5, 24).Span()), ResourceError);
  EXPECT_THROW(ParseDib(Dib(100000, 1, 24).Span()), ResourceError);
  EXPECT_THROW(ParseDib(Dib(2, 2, 7).Span()), ResourceError);
  Builder rle = Dib(2, 2, 8);
  rle.b[16] = 1;  // run-length compression is not offered
  EXPECT_THROW(ParseDib(rle.Span()), ResourceError);
}

TEST(ResFormat, ReadsIconsWithTheirTransparency) {
  auto group = ParseIconGroup(Resource(14, 101));
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0].width, 32);
  IconImage icon = ParseIconImage(Resource(3, group[0].iconId));
  ASSERT_FALSE(icon.isPng);
  EXPECT_EQ(icon.image.width, 32);
  EXPECT_EQ(icon.image.height, 32);
  EXPECT_EQ(icon.image.pixels[16 * 32 + 16] >> 24, 0xFFu);  // the disc
  EXPECT_EQ(icon.image.pixels[0] >> 24, 0u);                // the transparent corner

  Builder oddHeight = Dib(2, 3, 32);
  oddHeight.Pad(64);
  EXPECT_THROW(ParseIconImage(oddHeight.Span()), ResourceError);
  Builder noMask = Dib(2, 4, 24);  // colour rows only
  noMask.Pad(16);
  EXPECT_THROW(ParseIconImage(noMask.Span()), ResourceError);
  Builder cursorType;
  cursorType.U16(0).U16(3).U16(0);
  EXPECT_THROW(ParseIconGroup(cursorType.Span()), ResourceError);
}

}  // namespace
