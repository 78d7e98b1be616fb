// The program's embedded resources, read through the system's resource calls.
#include "platform/win/resources.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "platform/text/text.h"
#include "platform/win/gdi.h"
#include "platform/win/internal.h"
#include "platform/win/resformat.h"
#include "platform/win/window.h"

namespace platform::win {

namespace detail {

namespace {

// Handles are fake addresses built from an entry's index: FindResourceW hands out kResourceBase +
// 4 * (index + 1) and LoadResource moves the same offset onto kDataBase, so entry 0 becomes
// 0x30000004 and then 0x38000004, and EntryOf maps either back to index 0.
constexpr std::uintptr_t kResourceBase = 0x30000000;
constexpr std::uintptr_t kDataBase = 0x38000000;

// The mutex guards both vectors; every public call that touches them takes it first.
struct Store {
  std::mutex mutex;
  std::vector<res::Bytes> files;  // registered, not yet read
  std::vector<res::ResourceEntry> entries;
};

// A function-local static is built on first use, so RegisterResources works even when it is called
// during static initialization before main.
Store& S() {
  static Store store;
  return store;
}

// Reads the files registered since the last call. Malformed ones are refused.
void ReadRegistered() {
  // Expects the caller to hold the mutex. Files are taken newest first and their entries appended,
  // and lookups scan from the front and stop at the first match, so with duplicate type and name
  // the entry read earliest wins.
  while (!S().files.empty()) {
    res::Bytes file = S().files.back();
    S().files.pop_back();
    auto entries = res::ParseResFile(file);
    S().entries.insert(S().entries.end(), entries.begin(), entries.end());
  }
}

// A null module or the executable's own handle both mean the program; any other module has no
// resources here.
bool ProgramModule(HMODULE module) { return !module || module == GetModuleHandleW(nullptr); }

// A resource name as the calls give it: an ID, "#nnn", or a name (upper-cased, as the
// resource compiler stores names).
std::optional<res::NameOrId> NameOf(LPCWSTR name) {
  if (!name) return std::nullopt;
  if (IS_INTRESOURCE(name)) return res::NameOrId::Id(static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(name)));
  std::u16string s(name);
  // "#12" gives the ID 12. A lone "#" has size 1 and falls through to a plain name. A non-digit or
  // more than 0xFFFF, as in "#70000", gives nullopt. Checking v before each step stops the number
  // from growing past a few digits over the limit.
  if (s.size() > 1 && s[0] == u'#') {
    unsigned long v = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
      if (s[i] < u'0' || s[i] > u'9' || v > 0xFFFF) return std::nullopt;
      v = v * 10 + (s[i] - u'0');
    }
    if (v > 0xFFFF) return std::nullopt;
    return res::NameOrId::Id(static_cast<std::uint16_t>(v));
  }
  return res::NameOrId::Name(text::ToUpper(s));
}

bool SameName(const res::NameOrId& a, const res::NameOrId& b) {
  // An ID never equals a string name: comparing the optionals makes an ID against a name compare a
  // value with nullopt, which is false.
  if (a.IsId() || b.IsId()) return a.id == b.id;
  return text::EqualsIgnoreCase(a.name, b.name);
}

const res::ResourceEntry* EntryOf(std::uintptr_t handle, std::uintptr_t base) {
  // Rejects the null handle, the base itself and any value not a multiple of 4 from the base, then
  // checks the index against the entries read so far.
  if (handle < base + 4 || (handle - base) % 4 != 0) return nullptr;
  std::size_t index = (handle - base) / 4 - 1;
  return index < S().entries.size() ? &S().entries[index] : nullptr;
}

}  // namespace

std::optional<res::Bytes> FindResourceBytes(const res::NameOrId& type, const res::NameOrId& name) {
  std::lock_guard<std::mutex> lock(S().mutex);
  ReadRegistered();
  for (const auto& e : S().entries) {
    if (SameName(e.type, type) && SameName(e.name, name)) return e.data;
  }
  return std::nullopt;
}

// Does not read newly registered files, so it only finds pointers into entries already read;
// returns the bytes from p to the end of that entry, or an empty ResourceBytes.
ResourceBytes ResourceContaining(const void* p) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto* b = static_cast<const std::uint8_t*>(p);
  for (const auto& e : S().entries) {
    const std::uint8_t* start = e.data.data();
    if (b >= start && b < start + e.data.size()) return ResourceBytes{b, static_cast<std::size_t>(start + e.data.size() - b)};
  }
  return ResourceBytes{};
}

namespace {

// Sets the error code the resource calls report: an invalid handle for a foreign module, and name
// not found both for an unusable name and for a missing resource.
std::optional<res::Bytes> Lookup(HMODULE module, LPCWSTR name, std::uint16_t type) {
  if (!ProgramModule(module)) {
    SetLastErrorCode(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  auto n = NameOf(name);
  if (!n) {
    SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND);
    return std::nullopt;
  }
  auto bytes = FindResourceBytes(res::NameOrId::Id(type), *n);
  if (!bytes) SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND);
  return bytes;
}

QImage ToQImage(const res::Image& image) {
  // Copies row by row because res::Image rows are exactly width pixels, while a QImage scan line
  // may be padded; the 0xAARRGGBB pixels match QRgb as they stand.
  QImage out(image.width, image.height, QImage::Format_ARGB32);
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width), image.width,
                reinterpret_cast<QRgb*>(out.scanLine(y)));
  }
  return out;
}

// The icon of a group closest to the size, scaled to it when it differs.
QImage LoadIconImage(HMODULE module, LPCWSTR name, int cx, int cy) {
  auto group = Lookup(module, name, res::RT_GROUP_ICON);
  // No group gives a null image, which callers turn into a null handle; a malformed group or a
  // missing icon throws instead.
  if (!group) return QImage();
  auto entries = res::ParseIconGroup(*group);
  if (entries.empty()) throw res::ResourceError("icon group: no images");
  int want = std::max(cx, cy);
  auto score = [&](const res::IconGroupEntry& e) {
    // Lower is better: each pixel of size difference costs 64 and more bits per pixel lower it.
    // Asking 32: 32x32 at 32 bits scores -32, at 8 bits -8, and 48x48 at 32 bits scores 992. Ties
    // keep the earlier entry.
    return std::abs(std::max(e.width, e.height) - want) * 64 - e.bitCount;
  };
  const res::IconGroupEntry* best = &entries[0];
  for (const auto& e : entries) {
    if (score(e) < score(*best)) best = &e;
  }
  auto bytes = FindResourceBytes(res::NameOrId::Id(res::RT_ICON), res::NameOrId::Id(best->iconId));
  if (!bytes) throw res::ResourceError("icon group names the missing icon " + std::to_string(best->iconId));
  res::IconImage icon = res::ParseIconImage(*bytes);
  QImage image;
  if (icon.isPng) {
    image = QImage::fromData(icon.png.data(), static_cast<int>(icon.png.size()), "PNG");
    if (image.isNull()) throw res::ResourceError("icon " + std::to_string(best->iconId) + ": unreadable PNG image");
  } else {
    image = ToQImage(icon.image);
  }
  if (image.width() != cx || image.height() != cy) {
    image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

}  // namespace

}  // namespace detail

using namespace detail;

void RegisterResources(const std::uint8_t* data, std::size_t size) {
  std::lock_guard<std::mutex> lock(S().mutex);
  // Only queues the bytes; they are parsed on the next lookup, under the same lock.
  S().files.emplace_back(data, size);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!ProgramModule(module)) {
    SetLastErrorCode(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto n = NameOf(name);
  auto t = NameOf(type);
  if (!n || !t) {
    SetLastErrorCode(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(S().mutex);
  ReadRegistered();
  bool typeSeen = false;
  for (std::size_t i = 0; i < S().entries.size(); ++i) {
    const auto& e = S().entries[i];
    if (!SameName(e.type, *t)) continue;
    typeSeen = true;
    if (SameName(e.name, *n)) return reinterpret_cast<HRSRC>(kResourceBase + 4 * (i + 1));
  }
  // Tells a missing type apart from a missing name within a type that exists.
  SetLastErrorCode(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  // The lock is held so the handle is checked against the entry list while no other thread is
  // adding to it.
  std::lock_guard<std::mutex> lock(S().mutex);
  auto h = reinterpret_cast<std::uintptr_t>(resource);
  if (!ProgramModule(module) || !EntryOf(h, kResourceBase)) {
    SetLastErrorCode(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<HGLOBAL>(h - kResourceBase + kDataBase);
}

const void* LockResource(HGLOBAL data) {
  std::lock_guard<std::mutex> lock(S().mutex);
  const res::ResourceEntry* e = EntryOf(reinterpret_cast<std::uintptr_t>(data), kDataBase);
  return e ? e->data.data() : nullptr;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  std::lock_guard<std::mutex> lock(S().mutex);
  const res::ResourceEntry* e = EntryOf(reinterpret_cast<std::uintptr_t>(resource), kResourceBase);
  // An invalid handle or module gives 0 without setting an error code.
  if (!ProgramModule(module) || !e) return 0;
  return static_cast<DWORD>(e->data.size());
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
  if (!buffer || size < 0) return 0;
  if (size > 0) buffer[0] = 0;
  // IDs are 16 bits. Block numbers start at 1: ID 35 is in block 3 at place 3.
  if (id > 0xFFFF) return 0;
  auto block = Lookup(instance, MAKEINTRESOURCEW(static_cast<WORD>(id / 16 + 1)), res::RT_STRING);
  if (!block) return 0;
  // The block's strings point into the resource: find this one's place for a size of 0.
  auto strings = res::ParseStringBlock(*block);
  const std::u16string& s = strings[id % 16];
  if (s.empty()) return 0;
  if (size == 0) {
    std::size_t offset = 0;
    // Each earlier string takes its length word and 2 bytes per character; the final + 2 skips
    // this string's own length word, so the stored pointer is at its first character.
    for (std::size_t i = 0; i < id % 16; ++i) offset += 2 + 2 * strings[i].size();
    const void* start = block->data() + offset + 2;
    std::memcpy(buffer, &start, sizeof start);
    return static_cast<int>(s.size());
  }
  // A size of 1 copies nothing, writes only the NUL and returns 0.
  std::size_t n = std::min<std::size_t>(s.size(), static_cast<std::size_t>(size - 1));
  std::copy_n(s.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
  auto bytes = Lookup(instance, name, res::RT_BITMAP);
  if (!bytes) return nullptr;
  return NewBitmap(ToQImage(res::ParseDib(*bytes)));
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  QImage image = LoadIconImage(instance, name, 32, 32);
  return image.isNull() ? nullptr : NewIcon(image);
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT) {
  if (type == IMAGE_ICON) {
    // Zero or negative sizes become 32; the last argument is never read.
    QImage image = LoadIconImage(instance, name, cx > 0 ? cx : 32, cy > 0 ? cy : 32);
    return image.isNull() ? nullptr : NewIcon(image);
  }
  if (type == IMAGE_BITMAP) {
    auto bytes = Lookup(instance, name, res::RT_BITMAP);
    if (!bytes) return nullptr;
    QImage image = ToQImage(res::ParseDib(*bytes));
    // A bitmap keeps its own size unless both dimensions are positive.
    if (cx > 0 && cy > 0) image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return NewBitmap(image);
  }
  SetLastErrorCode(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  auto bytes = Lookup(instance, name, res::RT_ACCELERATOR);
  if (!bytes) return nullptr;
  std::vector<ACCEL> table;
  // Converts each parsed entry to the system's ACCEL layout before building the table.
  for (const auto& e : res::ParseAccelerators(*bytes)) table.push_back(ACCEL{e.flags, e.key, e.command});
  return CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}

}  // namespace platform::win
