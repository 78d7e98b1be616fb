// Device contexts and drawing objects on QImage and QPainter, with the system's pixel rules.
#include "platform/win/gdi.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <variant>

#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "platform/win/internal.h"
#include "platform/win/window.h"

namespace platform::win {

using detail::FontInfo;
using detail::Window;

namespace detail {

namespace {

// Pen attributes as CreatePen stores them: the style is one of the four styles CreatePen accepts,
// the width is at least 1, and the colour keeps only its low 24 bits.
struct Pen {
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};
// A brush with null set fills nothing: BrushVisible rejects it, and BrushColor gives no colour for
// it, so FillRect draws nothing with it.
struct Brush {
  bool null = false;
  COLORREF color = 0;
};
// Keeps the LOGFONTW as the caller gave it, which GetObjectW copies back out, next to the Qt font
// and metrics worked out from it once at creation.
struct Font {
  LOGFONTW logFont;
  FontInfo info;
};
struct Bitmap {
  QImage image;
};
struct Icon {
  QImage image;
};

using Object = std::variant<Pen, Brush, Font, Bitmap, Icon>;
// A stock object is never removed by DeleteObject, which still reports success for it.
struct GdiObject {
  Object value;
  bool stock = false;
};
using ObjectPtr = std::shared_ptr<GdiObject>;

// The handle is what SelectObject returns as the previous object; the shared pointer keeps the
// object alive while it is selected, even after DeleteObject removes its handle.
struct Selected {
  HGDIOBJ handle = nullptr;
  ObjectPtr object;
};

// State of one DC, which GetDC, BeginPaint or CreateCompatibleDC adds to the table. The clip
// rectangle is in surface pixels and is used only when clipped is set. Position is the current
// point that MoveToEx sets and LineTo uses. With bkMode OPAQUE, text is drawn over a box filled
// with bkColor.
struct DeviceContext {
  bool memory = false;
  HWND hwnd = nullptr;  // window DCs (null with memory: a DC of nothing, for measuring)
  Selected pen, brush, font, bitmap;
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  QPoint position;
  bool clipped = false;
  QRect clip;
};

// Every handle table lives behind one non-recursive mutex. Objects and DCs take their handle
// values from the same counter, so a value never names both an object and a DC. Stock objects are
// indexed by the stock constants, and system colour brushes by the colour index.
struct Gdi {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, ObjectPtr> objects;
  std::unordered_map<std::uintptr_t, DeviceContext> dcs;
  std::uintptr_t next = 0x10000000;
  std::array<HGDIOBJ, 32> stock{};
  std::array<HBRUSH, 32> sysBrushes{};
};

// Every table lookup below needs G().mutex held by the caller, because the maps are shared between
// threads.
Gdi& G() {
  static Gdi* g = new Gdi;  // handles stay valid until the process ends
  return *g;
}

std::uintptr_t Key(const void* h) { return reinterpret_cast<std::uintptr_t>(h); }

template <typename H>
H AddObject(Object value, bool stock = false) {
  auto obj = std::make_shared<GdiObject>();
  obj->value = std::move(value);
  obj->stock = stock;
  std::uintptr_t h = G().next;
  G().next += 4;
  G().objects[h] = std::move(obj);
  return reinterpret_cast<H>(h);
}

// Returns a copy of the shared pointer, so the caller keeps the object alive even if another call
// erases its handle.
ObjectPtr FindObject(const void* h) {
  auto it = G().objects.find(Key(h));
  return it == G().objects.end() ? nullptr : it->second;
}

DeviceContext* FindDc(HDC hdc) {
  auto it = G().dcs.find(Key(hdc));
  return it == G().dcs.end() ? nullptr : &it->second;
}

// Indexed by system colour index. GetSysColor and GetSysColorBrush read it with the index flag
// masked off, and BrushColor reads it with the handle value minus one.
const std::array<COLORREF, 31>& SysColors() {
  static const std::array<COLORREF, 31> colors = {
      RGB(200, 200, 200),  // scroll bar
      RGB(58, 110, 165),   // desktop
      RGB(10, 36, 106),    // active caption
      RGB(128, 128, 128),  // inactive caption
      RGB(255, 255, 255),  // menu
      RGB(255, 255, 255),  // window
      RGB(0, 0, 0),        // window frame
      RGB(0, 0, 0),        // menu text
      RGB(0, 0, 0),        // window text
      RGB(255, 255, 255),  // caption text
      RGB(212, 208, 200),  // active border
      RGB(212, 208, 200),  // inactive border
      RGB(128, 128, 128),  // application workspace
      RGB(49, 106, 197),   // highlight
      RGB(255, 255, 255),  // highlight text
      RGB(212, 208, 200),  // button face
      RGB(128, 128, 128),  // button shadow
      RGB(128, 128, 128),  // grey text
      RGB(0, 0, 0),        // button text
      RGB(212, 208, 200),  // inactive caption text
      RGB(255, 255, 255),  // button highlight
      RGB(64, 64, 64),     // 3D dark shadow
      RGB(212, 208, 200),  // 3D light
      RGB(0, 0, 0),        // tooltip text
      RGB(255, 255, 225),  // tooltip background
      RGB(255, 255, 255),  // static (the device's)
      RGB(0, 0, 0),        // static text (the device's)
      RGB(10, 36, 106), RGB(128, 128, 128), RGB(49, 106, 197), RGB(212, 208, 200),
  };
  return colors;
}

// A family the host has for a face name of the device.
QString FamilyFor(std::u16string_view face) {
  // Matching ignores case, so "Courier New" and "COURIER" both get the monospaced family. Any face
  // not listed, including an empty one, gets the condensed sans family.
  std::u16string f = text::ToLower(face);
  static const std::u16string mono[] = {u"courier", u"courier new", u"lucida console", u"consolas"};
  static const std::u16string serif[] = {u"times", u"times new roman", u"georgia"};
  for (const auto& m : mono) {
    if (f == m) return QStringLiteral("DejaVu Sans Mono");
  }
  for (const auto& s : serif) {
    if (f == s) return QStringLiteral("DejaVu Serif Condensed");
  }
  return QStringLiteral("DejaVu Sans Condensed");
}

FontInfo MakeFontInfo(const LOGFONTW& lf) {
  // Runs before any QFont is made.
  platform::ui::EnsureApplication();  // fonts need Qt's font database
  std::u16string face(lf.lfFaceName, std::find(lf.lfFaceName, lf.lfFaceName + LF_FACESIZE, u'\0'));
  QFont font(FamilyFor(face));
  font.setStyleStrategy(lf.lfQuality == NONANTIALIASED_QUALITY ? QFont::NoAntialias : QFont::PreferAntialias);
  // A weight of 0 means the default weight, and other weights are held between 100 and 900. For
  // example, 1000 becomes 900 and 50 becomes 100.
  LONG weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp<LONG>(lf.lfWeight, 100, 900);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setItalic(lf.lfItalic != 0);
  font.setUnderline(lf.lfUnderline != 0);
  font.setStrikeOut(lf.lfStrikeOut != 0);
  // A height of zero keeps this default of 12 pixels.
  int pixels = 12;
  if (lf.lfHeight < 0) {
    // A negative height is the character height in pixels, for example -12 gives 12 px, held
    // between 1 and 1000.
    pixels = std::clamp<LONG>(-lf.lfHeight, 1, 1000);
  } else if (lf.lfHeight > 0) {
    // A positive height is the cell height: find the character height that gives it.
    QFont probe = font;
    probe.setPixelSize(100);
    // Worked example: if the probe font at 100 px reports a line height of 117, cellPerPixel is
    // 1.17, and a requested cell height of 14 becomes a pixel size of lround(14 / 1.17), which is
    // 12.
    double cellPerPixel = QFontMetricsF(probe).height() / 100.0;
    pixels = std::clamp(static_cast<int>(std::lround(std::min<LONG>(lf.lfHeight, 1000) / cellPerPixel)), 1, 1000);
  }
  font.setPixelSize(pixels);
  FontInfo info;
  info.font = font;
  QFontMetrics fm(font);
  // For a positive request the reported height is the cell height that was asked for, not what Qt
  // measures, so text metrics give back the caller's number.
  info.height = lf.lfHeight > 0 ? std::min<LONG>(lf.lfHeight, 1000) : fm.height();
  info.ascent = fm.ascent();
  info.averageWidth = fm.averageCharWidth();
  return info;
}

// Used for the stock system font: 12 pixels of character height at normal weight.
LOGFONTW SystemLogFont() {
  LOGFONTW lf;
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  const char16_t face[] = u"Tahoma";
  std::copy(std::begin(face), std::end(face), lf.lfFaceName);
  return lf;
}

// Caller holds G().mutex. The stock objects are made once, and a non-null white brush shows they
// already exist. DEFAULT_GUI_FONT shares the SYSTEM_FONT handle and object.
void MakeStock() {
  auto& s = G().stock;
  if (s[WHITE_BRUSH]) return;
  s[WHITE_BRUSH] = AddObject<HGDIOBJ>(Brush{false, RGB(255, 255, 255)}, true);
  s[LTGRAY_BRUSH] = AddObject<HGDIOBJ>(Brush{false, RGB(192, 192, 192)}, true);
  s[GRAY_BRUSH] = AddObject<HGDIOBJ>(Brush{false, RGB(128, 128, 128)}, true);
  s[DKGRAY_BRUSH] = AddObject<HGDIOBJ>(Brush{false, RGB(64, 64, 64)}, true);
  s[BLACK_BRUSH] = AddObject<HGDIOBJ>(Brush{false, RGB(0, 0, 0)}, true);
  s[NULL_BRUSH] = AddObject<HGDIOBJ>(Brush{true, 0}, true);
  s[WHITE_PEN] = AddObject<HGDIOBJ>(Pen{PS_SOLID, 1, RGB(255, 255, 255)}, true);
  s[BLACK_PEN] = AddObject<HGDIOBJ>(Pen{PS_SOLID, 1, RGB(0, 0, 0)}, true);
  s[NULL_PEN] = AddObject<HGDIOBJ>(Pen{PS_NULL, 1, 0}, true);
  LOGFONTW lf = SystemLogFont();
  s[SYSTEM_FONT] = AddObject<HGDIOBJ>(Font{lf, MakeFontInfo(lf)}, true);
  s[DEFAULT_GUI_FONT] = s[SYSTEM_FONT];
}

Selected Stock(int index) {
  MakeStock();
  HGDIOBJ h = G().stock[static_cast<std::size_t>(index)];
  return Selected{h, FindObject(h)};
}

// Each new DC starts with the black pen, the white brush and the system font.
HDC AddDc(DeviceContext dc) {
  MakeStock();
  dc.pen = Stock(BLACK_PEN);
  dc.brush = Stock(WHITE_BRUSH);
  dc.font = Stock(SYSTEM_FONT);
  // A memory DC gets a 1x1 black bitmap with no handle. The first bitmap selected into it then
  // returns a null previous handle, and DeleteObject cannot reach this default bitmap.
  if (dc.memory) {
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::black);
    auto obj = std::make_shared<GdiObject>();
    obj->value = Bitmap{one};
    obj->stock = true;  // the default bitmap of a memory DC
    dc.bitmap = Selected{nullptr, obj};
  }
  std::uintptr_t h = G().next;
  G().next += 4;
  G().dcs[h] = std::move(dc);
  return reinterpret_cast<HDC>(h);
}

// Memory DCs draw into their selected bitmap. Window DCs draw into the window's surface, and only
// while the window is live, drawn and has a non-null surface. A null result makes every drawing
// call fail.
QImage* Target(DeviceContext& dc) {
  if (dc.memory) {
    if (!dc.bitmap.object) return nullptr;
    return &std::get<Bitmap>(dc.bitmap.object->value).image;
  }
  Window* w = FindLive(dc.hwnd);
  if (!w || !w->drawn || w->surface.isNull()) return nullptr;
  return &w->surface;
}

const Pen* PenOf(const DeviceContext& dc) {
  return dc.pen.object ? std::get_if<Pen>(&dc.pen.object->value) : nullptr;
}
const Brush* BrushOf(const DeviceContext& dc) {
  return dc.brush.object ? std::get_if<Brush>(&dc.brush.object->value) : nullptr;
}
// If the selected font slot holds nothing usable, the stock system font's metrics are used
// instead.
const FontInfo& FontInfoOf(const DeviceContext& dc) {
  if (dc.font.object) {
    if (auto* f = std::get_if<Font>(&dc.font.object->value)) return f->info;
  }
  return std::get<Font>(Stock(SYSTEM_FONT).object->value).info;
}

bool PenVisible(const Pen* p) { return p && p->style != PS_NULL; }
bool BrushVisible(const Brush* b) { return b && !b->null; }

// Runs a drawing operation on the DC's target with its clipping.
template <typename F>
bool Draw(HDC hdc, F&& fn) {
  // Caller holds G().mutex. An unknown handle sets ERROR_INVALID_HANDLE, while a DC with no target
  // fails without setting an error code.
  DeviceContext* dc = FindDc(hdc);
  if (!dc) {
    SetLastErrorCode(ERROR_INVALID_HANDLE);
    return false;
  }
  QImage* image = Target(*dc);
  if (!image) return false;
  QPainter p(image);
  // The DC's clip limits what the painter draws. PutPixel applies the same clip itself, because it
  // writes pixels without going through the painter.
  if (dc->clipped) p.setClipRect(dc->clip);
  fn(p, *dc, *image);
  return true;
}

void PutPixel(QImage& image, const DeviceContext& dc, int x, int y, QRgb rgb) {
  // Points outside the image or outside the DC's clip are dropped quietly. Otherwise the 32-bit
  // value is written straight into the scan line.
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
  if (dc.clipped && !dc.clip.contains(x, y)) return;
  reinterpret_cast<QRgb*>(image.scanLine(y))[x] = rgb;
}

// A one-pixel line from a to b without its last point.
void ThinLine(QImage& image, const DeviceContext& dc, QPoint a, QPoint b, QRgb rgb) {
  // Bresenham's integer line. Traced from (0,0) to (3,1): dx=3, dy=-1, err=2. The pixels set are
  // (0,0), then (1,0), then (2,1). The loop stops on reaching (3,1), which is left unset.
  int dx = std::abs(b.x() - a.x()), sx = a.x() < b.x() ? 1 : -1;
  int dy = -std::abs(b.y() - a.y()), sy = a.y() < b.y() ? 1 : -1;
  int err = dx + dy;
  int x = a.x(), y = a.y();
  // When a equals b the loop does not run and nothing is drawn.
  while (x != b.x() || y != b.y()) {
    PutPixel(image, dc, x, y, rgb);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void DrawLine(QPainter& p, QImage& image, const DeviceContext& dc, QPoint a, QPoint b) {
  const Pen* pen = PenOf(dc);
  if (!PenVisible(pen)) return;
  // Solid one-pixel pens go through ThinLine, so pixels are exact and the end point is left out.
  // Wider, dashed or dotted pens are drawn by QPainter.
  if (pen->width <= 1 && pen->style == PS_SOLID) {
    ThinLine(image, dc, a, b, ToQColor(pen->color).rgb());
    return;
  }
  QPen qp(ToQColor(pen->color), pen->width <= 1 ? 1 : pen->width,
          pen->style == PS_DASH ? Qt::DashLine : pen->style == PS_DOT ? Qt::DotLine : Qt::SolidLine);
  p.setPen(qp);
  p.drawLine(a, b);
}

QString ToQ(const char16_t* text, int length) {
  if (!text) return QString();
  // A negative length means the text ends at its first NUL character.
  if (length < 0) return QString::fromUtf16(text);
  return QString::fromUtf16(text, length);
}

// Removes "&" prefixes ("&&" stands for one "&").
QString StripPrefixes(const QString& s) {
  // Worked examples: "&File" becomes "File", "A&&B" becomes "A&B", and a trailing "&" is dropped.
  QString out;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == u'&') {
      if (i + 1 < s.size() && s[i + 1] == u'&') out += u'&';
      ++i;
      if (i < s.size() && s[i] != u'&') out += s[i];
      continue;
    }
    out += s[i];
  }
  return out;
}

// Splits text into the lines DrawTextW shows.
std::vector<QString> LayOutLines(const QString& text, UINT format, int width, const QFontMetrics& fm) {
  std::vector<QString> lines;
  // A single-line layout drops every CR and LF, so the text joins into one line with nothing put
  // between the parts.
  if (format & DT_SINGLELINE) {
    QString one = text;
    one.remove(u'\r');
    one.remove(u'\n');
    lines.push_back(one);
    return lines;
  }
  QString normalized = text;
  // "\r\n" is turned into "\n" before lone "\r", so a CRLF pair yields one line break, not two.
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalized.replace(u'\r', u'\n');
  for (const QString& paragraph : normalized.split(u'\n')) {
    // Without word breaking, each paragraph is one line, however wide it is.
    if (!(format & DT_WORDBREAK)) {
      lines.push_back(paragraph);
      continue;
    }
    // Greedy word wrap: a line breaks only between words; a word wider than the rectangle
    // stands alone on its line.
    QString line;
    qsizetype i = 0;
    bool any = false;
    while (i < paragraph.size()) {
      qsizetype start = i;
      while (i < paragraph.size() && paragraph[i] == u' ') ++i;
      while (i < paragraph.size() && paragraph[i] != u' ') ++i;
      // Each piece carries the spaces before its word. Example with room only for "ab": the pieces
      // are "ab" and " cd"; "ab cd" is too wide, so "ab" is pushed and the new line starts as
      // "cd".
      QString piece = paragraph.mid(start, i - start);
      QString candidate = line + piece;
      if (!line.isEmpty() && fm.horizontalAdvance(candidate.trimmed()) > width) {
        lines.push_back(line);
        line = piece.trimmed();
      } else {
        line = candidate;
      }
      any = true;
    }
    // An empty paragraph still yields one empty line, so blank lines keep their height.
    if (any || paragraph.isEmpty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

// The red, green and blue bytes come out of the COLORREF by the Windows byte order.
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Takes the lock itself, so callers must not hold it. Handles that are not fonts give the stock
// system font's metrics.
FontInfo FontOf(HFONT font) {
  std::lock_guard<std::mutex> lock(G().mutex);
  if (ObjectPtr o = FindObject(font)) {
    if (auto* f = std::get_if<Font>(&o->value)) return f->info;
  }
  return std::get<Font>(Stock(SYSTEM_FONT).object->value).info;
}

// The returned pointer points into the object held in the table, and the lock is released before
// the caller uses it.
QImage* BitmapImage(HBITMAP bitmap) {
  std::lock_guard<std::mutex> lock(G().mutex);
  ObjectPtr o = FindObject(bitmap);
  if (!o) return nullptr;
  auto* b = std::get_if<Bitmap>(&o->value);
  return b ? &b->image : nullptr;
}

const QImage* IconImageOf(HICON icon) {
  std::lock_guard<std::mutex> lock(G().mutex);
  ObjectPtr o = FindObject(icon);
  if (!o) return nullptr;
  auto* i = std::get_if<Icon>(&o->value);
  return i ? &i->image : nullptr;
}

// Icons are stored as premultiplied ARGB so that DrawIcon keeps their transparency. Bitmaps are
// stored as RGB32, the format PutPixel writes.
HICON NewIcon(QImage image) {
  std::lock_guard<std::mutex> lock(G().mutex);
  return AddObject<HICON>(Icon{image.convertToFormat(QImage::Format_ARGB32_Premultiplied)});
}

HBITMAP NewBitmap(QImage image) {
  std::lock_guard<std::mutex> lock(G().mutex);
  return AddObject<HBITMAP>(Bitmap{image.convertToFormat(QImage::Format_RGB32)});
}

bool BrushColor(HBRUSH brush, COLORREF* color) {
  // Example: the handle value 6 gives SysColors()[5]. These small values are tried before the
  // table, so they never need an object.
  std::uintptr_t v = Key(brush);
  if (v >= 1 && v <= SysColors().size()) {  // a system colour index plus one
    *color = SysColors()[v - 1];
    return true;
  }
  std::lock_guard<std::mutex> lock(G().mutex);
  ObjectPtr o = FindObject(brush);
  auto* b = o ? std::get_if<Brush>(&o->value) : nullptr;
  // Unknown handles, non-brushes and the null brush all give false.
  if (!b || b->null) return false;
  *color = b->color;
  return true;
}

// Drops only window DCs of this window; memory DCs are kept.
void ForgetWindowDcs(HWND hwnd) {
  std::lock_guard<std::mutex> lock(G().mutex);
  for (auto it = G().dcs.begin(); it != G().dcs.end();) {
    it = (!it->second.memory && it->second.hwnd == hwnd) ? G().dcs.erase(it) : std::next(it);
  }
}

}  // namespace detail

using namespace detail;

// --- device contexts ---

HDC GetDC(HWND hwnd) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext dc;
  if (!hwnd) {
    dc.memory = false;  // the screen: for measuring and as a pattern for compatible DCs
    return AddDc(std::move(dc));
  }
  Window* w = FindLive(hwnd);
  // No DC is given for an unknown window or one that is not drawn.
  if (!w || !w->drawn) return nullptr;
  dc.hwnd = hwnd;
  return AddDc(std::move(dc));
}

int ReleaseDC(HWND hwnd, HDC hdc) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  // Fails with 0 for memory DCs, or when the DC belongs to a different window than the one named.
  if (!dc || dc->memory || dc->hwnd != hwnd) return 0;
  G().dcs.erase(Key(hdc));
  // After the DC is released, the whole client area is shown, since a GetDC caller may have drawn
  // anywhere in it.
  if (Window* w = FindLive(hwnd)) ShowSurface(*w, QRect(QPoint(0, 0), w->rect.size()));
  return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  Window* w = FindLive(hwnd);
  if (!w || !w->drawn || !paint) return nullptr;
  // The update area is taken and cleared before painting, so invalidations made during WM_PAINT
  // collect into a new update area.
  QRect update = w->updateRect;
  bool erase = w->eraseNeeded;
  w->updateRect = QRect();
  w->eraseNeeded = false;
  HDC hdc;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    DeviceContext dc;
    dc.hwnd = hwnd;
    dc.clipped = true;
    dc.clip = update;
    hdc = AddDc(std::move(dc));
  }
  *paint = PAINTSTRUCT{};
  paint->hdc = hdc;
  paint->rcPaint = RECT{update.x(), update.y(), update.x() + update.width(), update.y() + update.height()};
  paint->fErase = FALSE;
  // The erase message is sent after the lock is released, because its handler may draw through
  // functions that take the same non-recursive mutex. A non-zero answer means the background was
  // erased, and then fErase stays FALSE.
  if (erase) paint->fErase = CallProc(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
  // The window is found again by handle after the handler has run, rather than by reusing w.
  if (Window* again = FindLive(hwnd)) ++again->paintDepth;
  return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  {
    std::lock_guard<std::mutex> lock(G().mutex);
    // EndPaint drops the DC whatever hwnd is passed.
    G().dcs.erase(Key(paint->hdc));
  }
  if (Window* w = FindLive(hwnd)) {
    if (w->paintDepth > 0) --w->paintDepth;
    const RECT& r = paint->rcPaint;
    // RECT right and bottom are exclusive, while these QRect corners are inclusive. For example,
    // {0,0,10,5} becomes the 10x5 area from (0,0) to (9,4).
    ShowSurface(*w, QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)));
  }
  return TRUE;
}

// The DC passed in is not used: every memory DC is the same kind.
HDC CreateCompatibleDC(HDC) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext dc;
  dc.memory = true;
  return AddDc(std::move(dc));
}

BOOL DeleteDC(HDC hdc) {
  std::lock_guard<std::mutex> lock(G().mutex);
  return G().dcs.erase(Key(hdc)) ? TRUE : FALSE;
}

// --- objects ---

HGDIOBJ GetStockObject(int index) {
  std::lock_guard<std::mutex> lock(G().mutex);
  MakeStock();
  // Out-of-range indices give null.
  if (index < 0 || index >= static_cast<int>(G().stock.size())) return nullptr;
  return G().stock[static_cast<std::size_t>(index)];
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  ObjectPtr o = FindObject(object);
  if (!dc || !o) {
    SetLastErrorCode(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Selected* slot = nullptr;
  // Pens, brushes and fonts go into any DC. Bitmaps go only into memory DCs, and icons never do.
  // Other cases return null without setting an error code.
  if (std::holds_alternative<Pen>(o->value)) slot = &dc->pen;
  else if (std::holds_alternative<Brush>(o->value)) slot = &dc->brush;
  else if (std::holds_alternative<Font>(o->value)) slot = &dc->font;
  else if (std::holds_alternative<Bitmap>(o->value) && dc->memory) slot = &dc->bitmap;
  if (!slot) return nullptr;
  HGDIOBJ previous = slot->handle;
  *slot = Selected{object, o};
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(G().mutex);
  ObjectPtr o = FindObject(object);
  if (!o) return FALSE;
  if (o->stock) return TRUE;
  G().objects.erase(Key(object));  // DCs that hold it keep it until they let go
  return TRUE;
}

// A null buffer asks for the size only. Too small a buffer gives 0, and handles that are neither
// fonts nor images give 0.
int GetObjectW(HGDIOBJ object, int size, void* buffer) {
  std::lock_guard<std::mutex> lock(G().mutex);
  ObjectPtr o = FindObject(object);
  if (!o) return 0;
  if (auto* f = std::get_if<Font>(&o->value)) {
    if (!buffer) return sizeof(LOGFONTW);
    if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
    std::memcpy(buffer, &f->logFont, sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
  }
  const QImage* image = nullptr;
  if (auto* b = std::get_if<Bitmap>(&o->value)) image = &b->image;
  if (auto* i = std::get_if<Icon>(&o->value)) image = &i->image;
  if (image) {
    if (!buffer) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm;
    bm.bmWidth = image->width();
    bm.bmHeight = image->height();
    // Every image is reported as 32 bits per pixel and 4 bytes per pixel in a row, in line with
    // the formats NewBitmap and NewIcon store.
    bm.bmWidthBytes = image->width() * 4;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = 32;
    std::memcpy(buffer, &bm, sizeof bm);
    return sizeof(BITMAP);
  }
  return 0;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style != PS_SOLID && style != PS_DASH && style != PS_DOT && style != PS_NULL) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(G().mutex);
  // A width below 1 is raised to 1.
  return AddObject<HPEN>(Pen{style, std::max(1, width), color & 0xFFFFFF});
}

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard<std::mutex> lock(G().mutex);
  return AddObject<HBRUSH>(Brush{false, color & 0xFFFFFF});
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW lf = *font;
  // The copy is NUL-terminated, so reading the face name never runs past the array.
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  // Metrics are worked out before the lock is taken; creating the object needs the lock only for
  // the table insert.
  FontInfo info = MakeFontInfo(lf);
  std::lock_guard<std::mutex> lock(G().mutex);
  return AddObject<HFONT>(Font{lf, info});
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  // Both dimensions must be from 0 to 8192. A zero dimension still gives a 1-pixel image.
  if (width < 0 || height < 0 || width > 8192 || height > 8192) {
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
  if (image.isNull()) {
    SetLastErrorCode(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  image.fill(Qt::black);
  std::lock_guard<std::mutex> lock(G().mutex);
  return AddObject<HBITMAP>(Bitmap{std::move(image)});
}

// --- attributes ---

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->textColor;
  dc->textColor = color & 0xFFFFFF;
  return old;
}

COLORREF GetTextColor(HDC hdc) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  return dc ? dc->textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->bkColor;
  dc->bkColor = color & 0xFFFFFF;
  return old;
}

COLORREF GetBkColor(HDC hdc) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  return dc ? dc->bkColor : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  // Modes other than TRANSPARENT and OPAQUE are refused with 0, and the mode is left as it was.
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}

int GetBkMode(HDC hdc) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  return dc ? dc->bkMode : 0;
}

// --- shapes ---

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard<std::mutex> lock(G().mutex);
  // Coordinates far outside any surface are held at a bound, so the edge arithmetic below
  // cannot overflow; what is drawn on the surface stays the same.
  constexpr int kFar = 1 << 24;
  for (int* v : {&left, &top, &right, &bottom}) *v = std::clamp(*v, -kFar, kFar);
  // The corners are put in order, so (4,3)-(0,0) draws the same as (0,0)-(4,3).
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return Draw(hdc, [&](QPainter& p, DeviceContext& dc, QImage&) {
    const Pen* pen = PenOf(dc);
    const Brush* brush = BrushOf(dc);
    if (!PenVisible(pen)) {
      // Without a pen the filled area is one pixel narrower and lower.
      if (BrushVisible(brush)) p.fillRect(QRect(left, top, right - left - 1, bottom - top - 1), ToQColor(brush->color));
      return;
    }
    if (BrushVisible(brush)) p.fillRect(QRect(left, top, right - left, bottom - top), ToQColor(brush->color));
    QColor c = ToQColor(pen->color);
    // The same rectangle with a one-pixel solid pen fills 4x3, then draws rows y=0 and y=2 and
    // columns x=0 and x=3, all inside right and bottom.
    if (pen->width <= 1 && pen->style == PS_SOLID) {
      if (right - left <= 0 || bottom - top <= 0) return;
      p.fillRect(QRect(left, top, right - left, 1), c);
      p.fillRect(QRect(left, bottom - 1, right - left, 1), c);
      p.fillRect(QRect(left, top, 1, bottom - top), c);
      p.fillRect(QRect(right - 1, top, 1, bottom - top), c);
      return;
    }
    p.setPen(QPen(c, pen->width, pen->style == PS_DASH ? Qt::DashLine : pen->style == PS_DOT ? Qt::DotLine : Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
  }) ? TRUE : FALSE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  COLORREF color;
  // BrushColor takes the lock itself, so it is called before the lock is taken here.
  if (!BrushColor(brush, &color)) return 0;
  std::lock_guard<std::mutex> lock(G().mutex);
  return Draw(hdc, [&](QPainter& p, DeviceContext&, QImage&) {
    p.fillRect(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top), ToQColor(color));
  }) ? 1 : 0;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  std::lock_guard<std::mutex> lock(G().mutex);
  return Draw(hdc, [&](QPainter& p, DeviceContext& dc, QImage& image) {
    QPolygon poly;
    for (int i = 0; i < count; ++i) poly << QPoint(points[i].x, points[i].y);
    const Brush* brush = BrushOf(dc);
    if (BrushVisible(brush)) {
      p.setPen(Qt::NoPen);
      p.setBrush(ToQColor(brush->color));
      // The fill is drawn without an outline, and each edge is then drawn by DrawLine. The modulo
      // closes the shape: for 3 points the edges are 0-1, 1-2 and 2-0.
      p.drawPolygon(poly, Qt::OddEvenFill);
    }
    for (int i = 0; i < count; ++i) DrawLine(p, image, dc, poly[i], poly[(i + 1) % count]);
  }) ? TRUE : FALSE;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = POINT{dc->position.x(), dc->position.y()};
  dc->position = QPoint(x, y);
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  std::lock_guard<std::mutex> lock(G().mutex);
  bool ok = Draw(hdc, [&](QPainter& p, DeviceContext& dc, QImage& image) {
    DrawLine(p, image, dc, dc.position, QPoint(x, y));
  });
  // The current point moves even when drawing failed, as long as the DC exists.
  if (DeviceContext* dc = FindDc(hdc)) dc->position = QPoint(x, y);
  return ok ? TRUE : FALSE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  std::lock_guard<std::mutex> lock(G().mutex);
  return Draw(hdc, [&](QPainter& p, DeviceContext& dc, QImage& image) {
    for (int i = 0; i + 1 < count; ++i) {
      DrawLine(p, image, dc, QPoint(points[i].x, points[i].y), QPoint(points[i + 1].x, points[i + 1].y));
    }
  }) ? TRUE : FALSE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  std::lock_guard<std::mutex> lock(G().mutex);
  COLORREF result = CLR_INVALID;
  Draw(hdc, [&](QPainter&, DeviceContext& dc, QImage& image) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
    if (dc.clipped && !dc.clip.contains(x, y)) return;
    PutPixel(image, dc, x, y, ToQColor(color).rgb());
    // The colour is returned only when a pixel was actually written. Off-image or clipped points
    // give CLR_INVALID.
    result = color & 0xFFFFFF;
  });
  return result;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return CLR_INVALID;
  QImage* image = Target(*dc);
  // Reading ignores the DC's clip and is limited only by the image bounds.
  if (!image || x < 0 || y < 0 || x >= image->width() || y >= image->height()) return CLR_INVALID;
  QRgb v = image->pixel(x, y);
  return RGB(static_cast<BYTE>(qRed(v)), static_cast<BYTE>(qGreen(v)), static_cast<BYTE>(qBlue(v)));
}

// --- text ---

int DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rect, UINT format) {
  if (!text || !rect) return 0;
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return 0;
  const FontInfo& fi = FontInfoOf(*dc);
  QFontMetrics fm(fi.font);
  QString s = ToQ(text, length);
  if (!(format & DT_NOPREFIX)) s = StripPrefixes(s);
  int width = rect->right - rect->left;
  std::vector<QString> lines = LayOutLines(s, format, width, fm);
  // Elision applies only to single-line text and shortens the line to fit the rectangle's width.
  if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE) && !lines.empty()) {
    lines[0] = fm.elidedText(lines[0], Qt::ElideRight, width);
  }
  int lineHeight = fi.height;
  int total = lineHeight * static_cast<int>(lines.size());
  int widest = 0;
  for (const QString& l : lines) widest = std::max(widest, fm.horizontalAdvance(l));
  // DT_CALCRECT only measures: it widens or narrows the rectangle to the widest line and the total
  // height, and draws nothing.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return total;
  }
  int top = rect->top;
  bool vertical = (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM));
  if (vertical) {
    int h = rect->bottom - rect->top;
    // Example: a 20-pixel rectangle and a 14-pixel line. DT_VCENTER gives a top 3 pixels down and
    // returns 17, while DT_BOTTOM gives a top at bottom-14 and returns 20.
    top = (format & DT_BOTTOM) ? rect->bottom - lineHeight : rect->top + (h - lineHeight) / 2;
  }
  Draw(hdc, [&](QPainter& p, DeviceContext& d, QImage&) {
    if (!(format & DT_NOCLIP)) {
      QRect box(rect->left, rect->top, width, rect->bottom - rect->top);
      // Text is clipped to the rectangle, combined with the DC's own clip, unless DT_NOCLIP is
      // given.
      p.setClipRect(d.clipped ? box.intersected(d.clip) : box);
    }
    p.setFont(fi.font);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      int w = fm.horizontalAdvance(lines[i]);
      int x = rect->left;
      if (format & DT_CENTER) x = rect->left + (width - w) / 2;
      else if (format & DT_RIGHT) x = rect->right - w;
      int y = top + static_cast<int>(i) * lineHeight;
      if (d.bkMode == OPAQUE) p.fillRect(QRect(x, y, w, lineHeight), ToQColor(d.bkColor));
      p.setPen(ToQColor(d.textColor));
      p.drawText(QPoint(x, y + fi.ascent), lines[i]);
    }
  });
  return vertical ? (top - rect->top) + lineHeight : total;
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length, const int* dx) {
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return FALSE;
  const FontInfo& fi = FontInfoOf(*dc);
  QFontMetrics fm(fi.font);
  QString s = text ? QString::fromUtf16(text, static_cast<qsizetype>(length)) : QString();
  return Draw(hdc, [&](QPainter& p, DeviceContext& d, QImage&) {
    QRect box = rect ? QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top) : QRect();
    if ((options & ETO_OPAQUE) && rect) p.fillRect(box, ToQColor(d.bkColor));
    if ((options & ETO_CLIPPED) && rect) p.setClipRect(d.clipped ? box.intersected(d.clip) : box);
    p.setFont(fi.font);
    int w = fm.horizontalAdvance(s);
    if (dx) {
      w = 0;
      // With dx, the background box is as wide as the sum of the given advances, not the measured
      // width.
      for (UINT i = 0; i < length; ++i) w += dx[i];
    }
    if (d.bkMode == OPAQUE && !(options & ETO_OPAQUE)) p.fillRect(QRect(x, y, w, fi.height), ToQColor(d.bkColor));
    p.setPen(ToQColor(d.textColor));
    if (!dx) {
      p.drawText(QPoint(x, y + fi.ascent), s);
      return;
    }
    int cx = x;
    // Each character is drawn on its own, and the pen then moves by its dx entry.
    for (qsizetype i = 0; i < s.size(); ++i) {
      p.drawText(QPoint(cx, y + fi.ascent), QString(s[i]));
      cx += dx[i];
    }
  }) ? TRUE : FALSE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, SIZE* size) {
  if (!size || length < 0 || (!text && length > 0)) return FALSE;
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return FALSE;
  const FontInfo& fi = FontInfoOf(*dc);
  QFontMetrics fm(fi.font);
  // A length of 0 measures the empty string, giving a width of 0 and the font's height.
  QString s = length ? QString::fromUtf16(text, length) : QString();
  size->cx = fm.horizontalAdvance(s);
  size->cy = fi.height;
  return TRUE;
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* metrics) {
  if (!metrics) return FALSE;
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* dc = FindDc(hdc);
  if (!dc) return FALSE;
  const FontInfo& fi = FontInfoOf(*dc);
  QFontMetrics fm(fi.font);
  *metrics = TEXTMETRICW{};
  metrics->tmHeight = fi.height;
  metrics->tmAscent = fi.ascent;
  // Descent is derived from the stored height, which for positive LOGFONT heights is the requested
  // cell height.
  metrics->tmDescent = fi.height - fi.ascent;
  metrics->tmAveCharWidth = fi.averageWidth;
  metrics->tmMaxCharWidth = fm.maxWidth();
  metrics->tmWeight = fi.font.weight();
  return TRUE;
}

// --- transfers ---

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  QPainter::CompositionMode mode;
  switch (rop) {
    case SRCCOPY: mode = QPainter::CompositionMode_Source; break;
    case SRCPAINT: mode = QPainter::RasterOp_SourceOrDestination; break;
    case SRCAND: mode = QPainter::RasterOp_SourceAndDestination; break;
    default: SetLastErrorCode(ERROR_NOT_SUPPORTED); return FALSE;
  }
  std::lock_guard<std::mutex> lock(G().mutex);
  DeviceContext* src = FindDc(source);
  if (!src) return FALSE;
  QImage* srcImage = Target(*src);
  if (!srcImage) return FALSE;
  // Copied first: source and destination may be the same image.
  QImage piece = srcImage->copy(sx, sy, width, height);
  return Draw(dest, [&](QPainter& p, DeviceContext&, QImage&) {
    p.setCompositionMode(mode);
    p.drawImage(QPoint(x, y), piece);
  }) ? TRUE : FALSE;
}

// --- icons and system colours ---

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  std::lock_guard<std::mutex> lock(G().mutex);
  ObjectPtr o = FindObject(icon);
  auto* i = o ? std::get_if<Icon>(&o->value) : nullptr;
  if (!i) return FALSE;
  // The icon is drawn at its own size, blended over the target by the painter.
  return Draw(hdc, [&](QPainter& p, DeviceContext&, QImage&) { p.drawImage(QPoint(x, y), i->image); }) ? TRUE : FALSE;
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard<std::mutex> lock(G().mutex);
  ObjectPtr o = FindObject(icon);
  if (!o || !std::holds_alternative<Icon>(o->value)) return FALSE;
  G().objects.erase(Key(icon));
  return TRUE;
}

COLORREF GetSysColor(int index) {
  // The index flag is masked off, so a flagged index and a plain index give the same colour;
  // out-of-range indices give 0.
  int i = index & ~SYS_COLOR_INDEX_FLAG;
  if (i < 0 || i >= static_cast<int>(SysColors().size())) return 0;
  return SysColors()[static_cast<std::size_t>(i)];
}

HBRUSH GetSysColorBrush(int index) {
  int i = index & ~SYS_COLOR_INDEX_FLAG;
  if (i < 0 || i >= static_cast<int>(SysColors().size())) return nullptr;
  std::lock_guard<std::mutex> lock(G().mutex);
  HBRUSH& b = G().sysBrushes[static_cast<std::size_t>(i)];
  // One stock brush is made for each index on first use and returned again after that;
  // DeleteObject leaves it in place.
  if (!b) b = AddObject<HBRUSH>(Brush{false, SysColors()[static_cast<std::size_t>(i)]}, true);
  return b;
}

}  // namespace platform::win
