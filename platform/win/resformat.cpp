/*
 * Parses the binary formats of compiled resources: the .res file's entry list, dialog templates in
 * plain and extended form, string blocks, accelerator tables, menus, soft-key bar layouts, DIB
 * bitmaps, icon images and icon groups. Every parser reads through the bounds-checked
 * little-endian Reader, so short or malformed input ends in a ResourceError naming the structure,
 * the field and the byte offset. Returned Bytes are views into the caller's data, so that data
 * must outlive the results. Bitmaps and icons decode to 0xAARRGGBB pixels, rows top-down.
 */
#include "platform/win/resformat.h"

#include <array>
#include <cstring>

namespace platform::win::res {

namespace {

// A cursor over bytes that refuses every read past the end with a message naming the
// structure, the field and the offset.
class Reader {
 public:
  // `what` names the structure and starts every error message.
  Reader(Bytes data, std::string what) : data_(data), what_(std::move(what)) {}

  std::size_t Pos() const { return pos_; }
  // Cannot underflow: Take and Skip check their length, Seek refuses offsets past the end and
  // Align clamps, so pos_ never passes the size.
  std::size_t Left() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }

  // Builds messages such as "dialog template: truncated item id at byte 42", with the position
  // before the failed read.
  [[noreturn]] void Fail(const std::string& problem) const {
    throw ResourceError(what_ + ": " + problem + " at byte " + std::to_string(pos_));
  }

  // Compares with Left() instead of adding n to pos_, so a huge length from the data cannot
  // overflow the check.
  void Need(std::size_t n, const char* field) const {
    if (n > Left()) Fail(std::string("truncated ") + field);
  }
  std::uint8_t U8(const char* field) {
    Need(1, field);
    return data_[pos_++];
  }
  // Little-endian: the bytes 0x34 0x12 read as 0x1234.
  std::uint16_t U16(const char* field) {
    Need(2, field);
    std::uint16_t v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::int16_t S16(const char* field) { return static_cast<std::int16_t>(U16(field)); }
  std::uint32_t U32(const char* field) {
    Need(4, field);
    std::uint32_t v = static_cast<std::uint32_t>(data_[pos_]) | (static_cast<std::uint32_t>(data_[pos_ + 1]) << 8) |
                      (static_cast<std::uint32_t>(data_[pos_ + 2]) << 16) |
                      (static_cast<std::uint32_t>(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  std::int32_t S32(const char* field) { return static_cast<std::int32_t>(U32(field)); }
  // The result views the reader's data; nothing is copied.
  Bytes Take(std::size_t n, const char* field) {
    Need(n, field);
    Bytes out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  void Skip(std::size_t n, const char* field) { Take(n, field); }
  // Moves to the next multiple of `unit` from the start; the padding may run to the end.
  void Align(std::size_t unit) {
    std::size_t next = (pos_ + unit - 1) / unit * unit;
    pos_ = next > data_.size() ? data_.size() : next;
  }
  // May move backwards as well as forwards; the end itself is allowed.
  void Seek(std::size_t pos, const char* field) {
    if (pos > data_.size()) Fail(std::string("offset of ") + field + " beyond the end");
    pos_ = pos;
  }
  // A NUL-terminated UTF-16 string.
  std::u16string String(const char* field) {
    // A string without its terminating 0 fails as truncated.
    std::u16string out;
    for (;;) {
      char16_t c = U16(field);
      if (c == 0) return out;
      out.push_back(c);
    }
  }
  // 0xFFFF and an ordinal, or a NUL-terminated string (an empty string when the first word
  // is 0).
  NameOrId NameOrOrdinal(const char* field) {
    // Only the first word decides: 0xFFFF means a 16-bit ordinal follows; anything else starts the
    // string.
    Need(2, field);
    if (data_[pos_] == 0xFF && data_[pos_ + 1] == 0xFF) {
      pos_ += 2;
      return NameOrId::Id(U16(field));
    }
    return NameOrId::Name(String(field));
  }

 private:
  Bytes data_;
  std::size_t pos_ = 0;
  std::string what_;
};

// --- dialog templates ---

DialogTemplate ParsePlainDialog(Reader& r) {
  // The plain layout: style, extended style, item count, position and size, then menu, class and
  // title, with a font only when DS_SETFONT is set.
  DialogTemplate t;
  t.style = r.U32("style");
  t.exStyle = r.U32("extended style");
  std::uint16_t count = r.U16("item count");
  t.x = r.S16("x");
  t.y = r.S16("y");
  t.cx = r.S16("width");
  t.cy = r.S16("height");
  t.menu = r.NameOrOrdinal("menu");
  t.windowClass = r.NameOrOrdinal("class");
  t.title = r.String("title");
  if (t.style & DS_SETFONT) {
    t.hasFont = true;
    t.pointSize = r.U16("point size");
    t.faceName = r.String("font name");
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    // Each item starts on a 4-byte boundary counted from the template's start.
    r.Align(4);
    DialogItem item;
    item.style = r.U32("item style");
    item.exStyle = r.U32("item extended style");
    item.x = r.S16("item x");
    item.y = r.S16("item y");
    item.cx = r.S16("item width");
    item.cy = r.S16("item height");
    item.id = r.U16("item id");
    item.windowClass = r.NameOrOrdinal("item class");
    item.title = r.NameOrOrdinal("item title");
    // The creation data's first word counts the data including itself; 0 means none.
    std::uint16_t extra = r.U16("creation data length");
    // For example a length of 6 takes 4 further bytes, and 2 leaves creationData empty; 1 cannot
    // even hold the word itself.
    if (extra == 1) r.Fail("creation data length 1");
    if (extra > 2) item.creationData = r.Take(extra - 2u, "creation data");
    t.items.push_back(std::move(item));
  }
  return t;
}

// ParseDialogTemplate has already seen version 1 and the 0xFFFF signature. Style and extended
// style come in the opposite order to the plain form, and the font adds weight, italic and
// character set.
DialogTemplate ParseExtendedDialog(Reader& r) {
  DialogTemplate t;
  t.extended = true;
  r.U16("version");
  r.U16("signature");
  r.U32("help id");
  t.exStyle = r.U32("extended style");
  t.style = r.U32("style");
  std::uint16_t count = r.U16("item count");
  t.x = r.S16("x");
  t.y = r.S16("y");
  t.cx = r.S16("width");
  t.cy = r.S16("height");
  t.menu = r.NameOrOrdinal("menu");
  t.windowClass = r.NameOrOrdinal("class");
  t.title = r.String("title");
  if (t.style & DS_SETFONT) {
    t.hasFont = true;
    t.pointSize = r.U16("point size");
    t.weight = r.U16("font weight");
    t.italic = r.U8("italic") != 0;
    r.U8("character set");
    t.faceName = r.String("font name");
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    r.Align(4);
    DialogItem item;
    r.U32("item help id");
    item.exStyle = r.U32("item extended style");
    item.style = r.U32("item style");
    item.x = r.S16("item x");
    item.y = r.S16("item y");
    item.cx = r.S16("item width");
    item.cy = r.S16("item height");
    // Item ids are 32 bits here and 16 in the plain form.
    item.id = r.U32("item id");
    item.windowClass = r.NameOrOrdinal("item class");
    item.title = r.NameOrOrdinal("item title");
    std::uint16_t extra = r.U16("creation data length");  // bytes that follow
    // Unlike the plain form, the length counts only the bytes that follow, so 0 takes nothing.
    item.creationData = r.Take(extra, "creation data");
    t.items.push_back(std::move(item));
  }
  return t;
}

// --- menus ---

constexpr std::uint16_t MF_POPUP = 0x10;
constexpr std::uint16_t MF_END = 0x80;
// Bounds the recursion of ParseMenuLevel, so deeply nested pop-ups fail with an error instead of
// exhausting the stack.
constexpr int kMaxMenuDepth = 16;

// Reads items until one carries MF_END. A pop-up has no id, and its children follow at once, ended
// by their own MF_END. MF_END is removed from the stored flags, since the end of the vector marks
// the end of the level.
std::vector<MenuItem> ParseMenuLevel(Reader& r, int depth) {
  if (depth > kMaxMenuDepth) r.Fail("menu nested too deeply");
  std::vector<MenuItem> items;
  for (;;) {
    MenuItem item;
    item.flags = r.U16("menu item flags");
    if (item.flags & MF_POPUP) {
      item.text = r.String("pop-up text");
      item.children = ParseMenuLevel(r, depth + 1);
    } else {
      item.id = r.U16("menu item id");
      item.text = r.String("menu item text");
    }
    bool last = (item.flags & MF_END) != 0;
    item.flags &= static_cast<std::uint16_t>(~MF_END);
    items.push_back(std::move(item));
    if (last) return items;
  }
}

// --- bitmaps ---

struct DibHeader {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  // Width and height are 64-bit, so negating any 32-bit height, the most negative included, cannot
  // overflow.
  std::int64_t height = 0;  // negative: top-down
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  bool hasMasks = false;
};

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;

DibHeader ReadDibHeader(Reader& r) {
  DibHeader h;
  h.headerSize = r.U32("header size");
  // The core header has 16-bit sizes, no compression, no colour count and 3-byte colour table
  // entries.
  if (h.headerSize == 12) {  // the old core header
    h.width = r.U16("width");
    h.height = r.S16("height");
    if (r.U16("planes") != 1) r.Fail("planes is not 1");
    h.bitCount = r.U16("bit count");
    return h;
  }
  // Accepted sizes: 40, the forms with three or four masks (52 and 56), and two larger forms whose
  // extra fields are skipped by the Seek below.
  if (h.headerSize != 40 && h.headerSize != 52 && h.headerSize != 56 && h.headerSize != 108 && h.headerSize != 124) {
    r.Fail("unknown bitmap header size " + std::to_string(h.headerSize));
  }
  // The header began 4 bytes back, where its size was read.
  std::size_t start = r.Pos() - 4;
  h.width = r.S32("width");
  h.height = r.S32("height");
  if (r.U16("planes") != 1) r.Fail("planes is not 1");
  h.bitCount = r.U16("bit count");
  h.compression = r.U32("compression");
  r.U32("image size");
  r.U32("horizontal resolution");
  r.U32("vertical resolution");
  h.colorsUsed = r.U32("colours used");
  r.U32("important colours");
  if (h.headerSize >= 52) {
    for (int i = 0; i < (h.headerSize >= 56 ? 4 : 3); ++i) h.masks[static_cast<std::size_t>(i)] = r.U32("colour mask");
    h.hasMasks = true;
  }
  // Skips whatever the header holds beyond the fields read; for a 124-byte header the reader moves
  // from byte 56 to byte 124.
  r.Seek(start + h.headerSize, "end of bitmap header");
  // A 40-byte header with BI_BITFIELDS keeps its three masks right after the header.
  if (h.compression == BI_BITFIELDS && !h.hasMasks) {
    for (int i = 0; i < 3; ++i) h.masks[static_cast<std::size_t>(i)] = r.U32("colour mask");
    h.hasMasks = true;
  }
  return h;
}

// A colour channel described by a bit mask, scaled to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  // shift is the position of the lowest set bit and bits counts the contiguous set bits above it;
  // 0x03E0 gives shift 5 and bits 5. A zero mask makes Get return 0.
  explicit Channel(std::uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1u)) ++shift;
    while (bits + shift < 32 && ((m >> (shift + bits)) & 1u)) ++bits;
  }
  // Scales to 0..255 with rounding: a 5-bit value of 31 gives (31*255 + 15) / 31 = 255, and 16
  // gives (4080 + 15) / 31 = 132.
  std::uint32_t Get(std::uint32_t v) const {
    if (!mask) return 0;
    std::uint32_t x = (v & mask) >> shift;
    std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
    return max ? static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * 255u + max / 2) / max) : 0;
  }
};

// Decodes the pixels of a DIB of `rows` rows whose bits start at the reader's position.
// Returns 0xAARRGGBB pixels with alpha 255; `alpha` receives the 32-bit alpha bytes.
Image DecodeDibPixels(Reader& r, const DibHeader& h, std::int64_t rows, std::vector<std::uint8_t>* alpha) {
  // Size, bit count and compression are checked before any table or pixel byte is read.
  if (h.width <= 0 || h.width > kMaxImageSide) r.Fail("bitmap width " + std::to_string(h.width) + " out of range");
  if (rows == 0 || rows > kMaxImageSide || rows < -kMaxImageSide) r.Fail("bitmap height out of range");
  switch (h.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: r.Fail("unsupported bit count " + std::to_string(h.bitCount));
  }
  if (h.compression != BI_RGB && !(h.compression == BI_BITFIELDS && (h.bitCount == 16 || h.bitCount == 32))) {
    r.Fail("unsupported compression " + std::to_string(h.compression));
  }
  bool core = h.headerSize == 12;
  std::vector<std::uint32_t> palette;
  if (h.bitCount <= 8) {
    std::uint32_t full = 1u << h.bitCount;
    // A count of 0, or any core header, means the full table for the bit count, e.g. 256 entries
    // at 8 bits. Entries are read blue, green, red; info headers add a fourth byte, which is
    // skipped.
    std::uint32_t n = (h.colorsUsed == 0 || core) ? full : h.colorsUsed;
    if (n > full) r.Fail("colour table larger than the bit count allows");
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t b = r.U8("colour table"), g = r.U8("colour table"), red = r.U8("colour table");
      if (!core) r.U8("colour table");
      palette.push_back(0xFF000000u | (red << 16) | (g << 8) | b);
    }
  }
  Channel cr(h.masks[0]), cg(h.masks[1]), cb(h.masks[2]);
  // 16-bit BI_RGB pixels use five bits per channel, the top bit unused.
  if (h.bitCount == 16 && h.compression == BI_RGB) cr = Channel(0x7C00), cg = Channel(0x03E0), cb = Channel(0x001F);

  Image img;
  img.width = static_cast<int>(h.width);
  img.height = static_cast<int>(rows < 0 ? -rows : rows);
  bool topDown = rows < 0;
  // Rows are padded to whole 4-byte words: width 10 at 24 bits is 30 bytes, so the stride is 32.
  std::uint64_t stride = ((static_cast<std::uint64_t>(img.width) * h.bitCount + 31) / 32) * 4;
  // All bits are taken at once, so the loop below reads only inside them.
  Bytes bits = r.Take(static_cast<std::size_t>(stride * static_cast<std::uint64_t>(img.height)), "bitmap bits");
  img.pixels.assign(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height), 0xFF000000u);
  if (alpha) alpha->assign(img.pixels.size(), 0);
  for (int y = 0; y < img.height; ++y) {
    const std::uint8_t* row = bits.data() + stride * static_cast<std::uint64_t>(y);
    // A positive height stores the bottom row first.
    int outY = topDown ? y : img.height - 1 - y;
    std::uint32_t* out = img.pixels.data() + static_cast<std::size_t>(outY) * static_cast<std::size_t>(img.width);
    for (int x = 0; x < img.width; ++x) {
      std::uint32_t px = 0;
      switch (h.bitCount) {
        case 1: case 4: case 8: {
          std::size_t bitPos = static_cast<std::size_t>(x) * h.bitCount;
          std::uint32_t byte = row[bitPos / 8];
          // Pixels pack from the most significant bit: at 4 bits, x = 1 is the low nibble of byte
          // 0.
          std::uint32_t index = (byte >> (8 - h.bitCount - bitPos % 8)) & ((1u << h.bitCount) - 1u);
          // A table shorter than the bit count allows fails only when a pixel uses a missing
          // entry.
          if (index >= palette.size()) r.Fail("pixel refers to colour " + std::to_string(index) + " beyond the table");
          px = palette[index];
          break;
        }
        case 16: {
          std::uint32_t v = row[x * 2] | (row[x * 2 + 1] << 8);
          px = 0xFF000000u | (cr.Get(v) << 16) | (cg.Get(v) << 8) | cb.Get(v);
          break;
        }
        case 24:
          px = 0xFF000000u | (static_cast<std::uint32_t>(row[x * 3 + 2]) << 16) |
               (static_cast<std::uint32_t>(row[x * 3 + 1]) << 8) | row[x * 3];
          break;
        case 32: {
          const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
          std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
          if (h.compression == BI_BITFIELDS) {
            px = 0xFF000000u | (cr.Get(v) << 16) | (cg.Get(v) << 8) | cb.Get(v);
          } else {
            // Without masks the fourth byte plays no part in the colour; it only goes to `alpha`.
            px = 0xFF000000u | (v & 0x00FFFFFFu);
          }
          if (alpha) (*alpha)[static_cast<std::size_t>(outY) * static_cast<std::size_t>(img.width) + static_cast<std::size_t>(x)] = p[3];
          break;
        }
      }
      out[x] = px;
    }
  }
  return img;
}

}  // namespace

// Entries are data size, header size, header and data, each entry aligned to 4 bytes. The first
// entry must be the empty one with type 0 and name 0, and it is not returned. Fewer than 4 bytes
// left after it must all be zero padding.
std::vector<ResourceEntry> ParseResFile(Bytes file) {
  Reader r(file, "resource file");
  std::vector<ResourceEntry> out;
  bool first = true;
  while (!r.AtEnd()) {
    std::size_t start = r.Pos();
    if (r.Left() < 4 && first == false) {
      // Padding after the last entry.
      for (std::size_t i = start; i < file.size(); ++i) {
        if (file[i] != 0) r.Fail("stray bytes after the last entry");
      }
      break;
    }
    std::uint32_t dataSize = r.U32("data size");
    std::uint32_t headerSize = r.U32("header size");
    // The lower bound keeps headerSize - 8 from wrapping. The upper bound keeps the header inside
    // the file, counting the 8 bytes already read.
    if (headerSize < 16 + 8 || headerSize > r.Left() + 8) r.Fail("header size " + std::to_string(headerSize) + " out of range");
    // A reader confined to the header, so a malformed type or name cannot run on into the data.
    Reader h(file.subspan(start + 8, headerSize - 8), "resource header");
    ResourceEntry e;
    e.type = h.NameOrOrdinal("type");
    e.name = h.NameOrOrdinal("name");
    // The rest of the header starts on a DWORD boundary of the entry.
    std::size_t here = 8 + h.Pos();
    // For example, names that end at byte 26 of the entry are followed by the fixed fields at byte
    // 28.
    std::size_t aligned = (here + 3) / 4 * 4;
    h.Seek(aligned - 8, "header fields");
    h.U32("data version");
    h.U16("memory flags");
    e.language = h.U16("language");
    h.U32("version");
    h.U32("characteristics");
    // The data starts where the header size says, whatever was read from the header.
    r.Seek(start + headerSize, "resource data");
    e.data = r.Take(dataSize, "resource data");
    r.Align(4);
    if (first) {
      if (dataSize != 0 || e.type != NameOrId::Id(0) || e.name != NameOrId::Id(0)) {
        r.Fail("not a 32-bit resource file (the leading empty entry is missing)");
      }
      first = false;
      continue;
    }
    out.push_back(std::move(e));
  }
  // Input with no bytes never reaches the first-entry check, so it is refused here.
  if (first) r.Fail("empty resource file");
  return out;
}

DialogTemplate ParseDialogTemplate(Bytes data) {
  Reader r(data, "dialog template");
  // An extended template starts with version 1 and then 0xFFFF; anything else, short data
  // included, is read as plain.
  if (data.size() >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF) {
    return ParseExtendedDialog(r);
  }
  return ParsePlainDialog(r);
}

// A block always holds 16 counted strings, which are not terminated; a length of 0 gives an empty
// string. Bytes after the sixteenth are ignored.
std::vector<std::u16string> ParseStringBlock(Bytes data) {
  Reader r(data, "string table");
  std::vector<std::u16string> out;
  for (int i = 0; i < 16; ++i) {
    std::uint16_t n = r.U16("string length");
    std::u16string s;
    for (std::uint16_t k = 0; k < n; ++k) s.push_back(r.U16("string text"));
    out.push_back(std::move(s));
  }
  return out;
}

// Each entry takes 8 bytes. The 0x80 flag bit marks the last entry and is kept out of the stored
// flags, which keep the low 7 bits.
std::vector<AcceleratorEntry> ParseAccelerators(Bytes data) {
  Reader r(data, "accelerator table");
  std::vector<AcceleratorEntry> out;
  for (;;) {
    std::uint16_t flags = r.U16("accelerator flags");
    AcceleratorEntry e;
    e.flags = static_cast<std::uint8_t>(flags & 0x7F);
    e.key = r.U16("accelerator key");
    e.command = r.U16("accelerator command");
    r.U16("accelerator padding");
    out.push_back(e);
    if (flags & 0x80) return out;
  }
}

std::vector<MenuItem> ParseMenu(Bytes data) {
  Reader r(data, "menu");
  std::uint16_t version = r.U16("menu version");
  std::uint16_t offset = r.U16("menu header size");
  if (version != 0) r.Fail("extended menus are not supported");
  // The offset counts header bytes after the two words; they are skipped before the items.
  r.Skip(offset, "menu header");
  return ParseMenuLevel(r, 0);
}

// Each key takes seven 16-bit words, and the sixth is read and dropped. Bytes after the last key
// are ignored.
SoftKeyBarLayout ParseSoftKeyBar(Bytes data) {
  Reader r(data, "soft-key bar");
  SoftKeyBarLayout out;
  out.menuId = r.U16("menu id");
  std::uint16_t count = r.U16("button count");
  for (std::uint16_t i = 0; i < count; ++i) {
    SoftKeyButton b;
    b.image = r.U16("button image");
    b.command = r.U16("button command");
    b.state = r.U16("button state");
    b.style = r.U16("button style");
    b.stringId = r.U16("button string");
    r.U16("button reserved");
    b.popupIndex = r.U16("button pop-up");
    out.buttons.push_back(b);
  }
  return out;
}

// The data starts with the DIB header, with no file header before it; the colour table and the
// bits follow.
Image ParseDib(Bytes data) {
  Reader r(data, "bitmap");
  DibHeader h = ReadDibHeader(r);
  return DecodeDibPixels(r, h, h.height, nullptr);
}

IconImage ParseIconImage(Bytes data) {
  static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  IconImage out;
  // PNG data is returned as a view, undecoded.
  if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) {
    out.isPng = true;
    out.png = data;
    return out;
  }
  Reader r(data, "icon");
  DibHeader h = ReadDibHeader(r);
  // The height covers the colour rows and the mask rows together, so 64 means 32 rows of each.
  if (h.height <= 0 || h.height % 2 != 0) r.Fail("icon height is not a positive even number");
  std::int64_t rows = h.height / 2;
  std::vector<std::uint8_t> alpha;
  out.image = DecodeDibPixels(r, h, rows, &alpha);
  bool hasAlpha = false;
  if (h.bitCount == 32) {
    // An alpha channel that is all zero counts as none, and the mask is used instead.
    for (std::uint8_t a : alpha) hasAlpha = hasAlpha || a != 0;
  }
  // The AND mask: 1 bit a pixel, bottom-up; a set bit is transparent.
  std::uint64_t maskStride = ((static_cast<std::uint64_t>(out.image.width) + 31) / 32) * 4;
  std::size_t w = static_cast<std::size_t>(out.image.width);
  if (hasAlpha) {
    for (std::size_t i = 0; i < out.image.pixels.size(); ++i) {
      out.image.pixels[i] = (out.image.pixels[i] & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha[i]) << 24);
    }
    return out;  // the mask, if present, adds nothing
  }
  // Mask rows are 1 bit per pixel padded to 4 bytes: width 20 gives 4 bytes per row.
  Bytes mask = r.Take(static_cast<std::size_t>(maskStride * static_cast<std::uint64_t>(out.image.height)), "icon mask");
  for (int y = 0; y < out.image.height; ++y) {
    // Mask rows are stored bottom-up, like the colour rows.
    const std::uint8_t* row = mask.data() + maskStride * static_cast<std::uint64_t>(out.image.height - 1 - y);
    for (std::size_t x = 0; x < w; ++x) {
      bool transparent = (row[x / 8] >> (7 - x % 8)) & 1u;
      // A transparent pixel becomes 0, so its alpha is 0; opaque pixels keep alpha 255 from the
      // decoder.
      if (transparent) out.image.pixels[static_cast<std::size_t>(y) * w + x] = 0;
    }
  }
  return out;
}

std::vector<IconGroupEntry> ParseIconGroup(Bytes data) {
  Reader r(data, "icon group");
  // Type 1 is an icon group and type 2 a cursor group.
  if (r.U16("reserved") != 0) r.Fail("reserved word is not 0");
  std::uint16_t type = r.U16("type");
  if (type != 1 && type != 2) r.Fail("type is neither icon nor cursor");
  std::uint16_t count = r.U16("count");
  std::vector<IconGroupEntry> out;
  for (std::uint16_t i = 0; i < count; ++i) {
    IconGroupEntry e;
    std::uint8_t w = r.U8("width"), hgt = r.U8("height");
    // A width or height byte of 0 is read as 256.
    e.width = w ? w : 256;
    e.height = hgt ? hgt : 256;
    r.U8("colour count");
    r.U8("reserved");
    r.U16("planes");
    e.bitCount = r.U16("bit count");
    e.bytes = r.U32("size");
    e.iconId = r.U16("icon id");
    out.push_back(e);
  }
  return out;
}

}  // namespace platform::win::res
