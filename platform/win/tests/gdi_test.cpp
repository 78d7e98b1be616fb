// Drawing: the system's pixel rules for shapes and lines, block transfers, text and fonts,
// objects and window painting.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "platform/win/tests/win_testing.h"
#include "platform/win/win.h"

using namespace platform::win;
using platform::win::testing::Recorder;
using platform::win::testing::WinTest;

namespace {

// A COLORREF holds blue, green and red from high byte to low; Row compares pixels with these exact
// values.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A memory DC holding a black bitmap of the size.
class Canvas {
 public:
  Canvas(int w, int h) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateCompatibleBitmap(dc, w, h);
    // The DC's default bitmap is kept in old, so the destructor can select it back; a bitmap can't
    // be deleted while it is still selected.
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    // Deselect first, then delete the bitmap, then the DC.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // The row of pixels at y from x0 to x1 inclusive, as 'R', 'G', '.' (black) or '?'.
  std::string Row(int y, int x0, int x1) const {
    std::string out;
    for (int x = x0; x <= x1; ++x) {
      COLORREF c = GetPixel(dc, x, y);
      // Any colour other than the three becomes '?', so a stray colour shows up in the compared
      // string.
      out += c == kRed ? 'R' : c == kGreen ? 'G' : c == kBlack ? '.' : '?';
    }
    return out;
  }
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
};

class GdiTest : public WinTest {};

TEST_F(GdiTest, RectangleExcludesRightAndBottomAndShrinksWithoutAPen) {
  Canvas c(12, 12);
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  HBRUSH green = CreateSolidBrush(kGreen);
  SelectObject(c.dc, red);
  SelectObject(c.dc, green);
  ASSERT_TRUE(Rectangle(c.dc, 2, 2, 7, 6));
  EXPECT_EQ(c.Row(1, 0, 8), ".........");
  // With a pen, the outline covers x 2..6 and y 2..5: the right edge (7) and bottom edge (6) are
  // excluded.
  EXPECT_EQ(c.Row(2, 0, 8), "..RRRRR..");
  EXPECT_EQ(c.Row(3, 0, 8), "..RGGGR..");
  EXPECT_EQ(c.Row(5, 0, 8), "..RRRRR..");
  EXPECT_EQ(c.Row(6, 0, 8), ".........");

  Canvas d(12, 12);
  SelectObject(d.dc, GetStockObject(NULL_PEN));
  SelectObject(d.dc, green);
  ASSERT_TRUE(Rectangle(d.dc, 2, 2, 7, 6));
  // Without a pen, only the fill is drawn, over x 2..5 and y 2..4.
  EXPECT_EQ(d.Row(2, 0, 8), "..GGGG...");  // one pixel narrower ...
  EXPECT_EQ(d.Row(4, 0, 8), "..GGGG...");
  EXPECT_EQ(d.Row(5, 0, 8), ".........");  // ... and one lower
  // Stock objects are selected back before the created pen and brush are deleted.
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
  DeleteObject(green);
}

TEST_F(GdiTest, LinesLeaveOutTheirLastPointAndRememberThePosition) {
  Canvas c(10, 10);
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  HGDIOBJ old = SelectObject(c.dc, red);
  POINT previous{-1, -1};
  // A fresh DC's current position is (0,0), and MoveToEx reports it through previous.
  MoveToEx(c.dc, 1, 1, &previous);
  EXPECT_EQ(previous.x, 0);
  LineTo(c.dc, 6, 1);
  // LineTo from (1,1) to (6,1) draws x 1..5.
  EXPECT_EQ(c.Row(1, 0, 7), ".RRRRR..");  // (6,1) is left out ...
  LineTo(c.dc, 6, 4);
  // The line from (6,1) to (6,4) starts with (6,1) and ends at (6,3), leaving row 4 empty.
  EXPECT_EQ(c.Row(1, 0, 7), ".RRRRRR.");  // ... until the next line starts there
  EXPECT_EQ(c.Row(3, 0, 7), "......R.");
  EXPECT_EQ(c.Row(4, 0, 7), "........");
  MoveToEx(c.dc, 0, 0, &previous);
  EXPECT_EQ(previous.x, 6);
  EXPECT_EQ(previous.y, 4);
  SelectObject(c.dc, old);
  DeleteObject(red);
}

TEST_F(GdiTest, PolygonFillsItsInsideWithTheBrush) {
  Canvas c(12, 12);
  HBRUSH green = CreateSolidBrush(kGreen);
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  SelectObject(c.dc, green);
  POINT square[] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
  ASSERT_TRUE(Polygon(c.dc, square, 4));
  EXPECT_EQ(c.Row(1, 0, 9), "..........");
  // With no pen, the fill covers x and y 2..7; the edges at 8 are left out.
  EXPECT_EQ(c.Row(2, 0, 9), "..GGGGGG..");
  EXPECT_EQ(c.Row(7, 0, 9), "..GGGGGG..");
  EXPECT_EQ(c.Row(8, 0, 9), "..........");
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(green);
}

TEST_F(GdiTest, BlockTransfersCopyAndCombine) {
  Canvas src(4, 4), dst(4, 4);
  HBRUSH a = CreateSolidBrush(RGB(0x01, 0x02, 0x30));
  HBRUSH b = CreateSolidBrush(RGB(0x10, 0x20, 0x03));
  RECT all{0, 0, 4, 4};
  FillRect(src.dc, &all, a);
  FillRect(dst.dc, &all, b);
  struct Case {
    DWORD rop;
    COLORREF expected;
  };
  // The cases run one after another on the same destination. SRCPAINT gives 0x01|0x10, 0x02|0x20
  // and 0x30|0x03, which is 11 22 33; SRCAND then ANDs the source with that result, and SRCCOPY
  // overwrites it.
  const Case cases[] = {
      {SRCPAINT, RGB(0x11, 0x22, 0x33)},  // source OR destination
      {SRCAND, RGB(0x01, 0x02, 0x30) & RGB(0x11, 0x22, 0x33)},
      {SRCCOPY, RGB(0x01, 0x02, 0x30)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(BitBlt(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, c.rop)) << c.rop;
    EXPECT_EQ(GetPixel(dst.dc, 1, 1), c.expected) << std::hex << c.rop;
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(0x10, 0x20, 0x03));  // outside the block
  }
  // An unsupported raster operation makes BitBlt return FALSE.
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 0x00550009));  // an operation not offered
  DeleteObject(a);
  DeleteObject(b);
}

// Copies the stock system font's description and changes only height, weight and quality; a failed
// check inside is recorded and the copy is still returned.
LOGFONTW SystemFont(LONG height, LONG weight, BYTE quality = CLEARTYPE_QUALITY) {
  LOGFONTW lf;
  EXPECT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf), static_cast<int>(sizeof lf));
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfQuality = quality;
  return lf;
}

TEST_F(GdiTest, FontsAreRecreatedFromTheSystemFontWithHeightAndWeight) {
  Canvas c(200, 50);
  struct Case {
    LONG height;
    LONG weight;
  };
  const Case cases[] = {{10, FW_NORMAL}, {16, FW_BOLD}, {17, FW_NORMAL}};
  for (const auto& k : cases) {
    LOGFONTW lf = SystemFont(k.height, k.weight);
    HFONT font = CreateFontIndirectW(&lf);
    ASSERT_NE(font, nullptr);
    LOGFONTW back;
    ASSERT_EQ(GetObjectW(font, sizeof back, &back), static_cast<int>(sizeof back));
    EXPECT_EQ(back.lfHeight, k.height);
    EXPECT_EQ(back.lfWeight, k.weight);
    EXPECT_EQ(std::u16string(back.lfFaceName), u"Tahoma");
    HGDIOBJ old = SelectObject(c.dc, font);
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
    // A positive lfHeight is the cell height, so tmHeight equals it, and so does the extent's cy.
    EXPECT_EQ(tm.tmHeight, k.height);  // a positive height is the cell height
    SIZE s;
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"Brindle", 7, &s));
    EXPECT_EQ(s.cy, k.height);
    // For height 16 this requires more than 28 pixels for the seven letters, more than a quarter
    // of the height each.
    EXPECT_GT(s.cx, 7 * k.height / 4);
    SelectObject(c.dc, old);
    DeleteObject(font);
  }
  LOGFONTW normal = SystemFont(16, FW_NORMAL), bold = SystemFont(16, FW_BOLD);
  HFONT n = CreateFontIndirectW(&normal), b = CreateFontIndirectW(&bold);
  SIZE sn, sb;
  SelectObject(c.dc, n);
  GetTextExtentPoint32W(c.dc, u"WWWWWWWW", 8, &sn);
  SelectObject(c.dc, b);
  GetTextExtentPoint32W(c.dc, u"WWWWWWWW", 8, &sb);
  // The bold font's Ws are wider than the normal font's at the same height.
  EXPECT_GT(sb.cx, sn.cx);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(n);
  DeleteObject(b);
}

// The bounding box of the pixels that are not black.
RECT Ink(const Canvas& c, int w, int h) {
  // Starts empty, with left greater than right, so a canvas with no ink returns left > right; the
  // right and bottom found are inclusive.
  RECT r{w, h, -1, -1};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (GetPixel(c.dc, x, y) != kBlack) {
        r.left = std::min<LONG>(r.left, x);
        r.top = std::min<LONG>(r.top, y);
        r.right = std::max<LONG>(r.right, x);
        r.bottom = std::max<LONG>(r.bottom, y);
      }
    }
  }
  return r;
}

TEST_F(GdiTest, DrawTextPlacesTextByItsFormat) {
  LOGFONTW lf = SystemFont(16, FW_BOLD);
  HFONT font = CreateFontIndirectW(&lf);
  struct Case {
    UINT format;
    bool centredX;
    bool centredY;
  };
  // Vertical centring only works on a single line, as the system's does.
  const Case cases[] = {
      {DT_LEFT, false, false},
      {DT_CENTER | DT_VCENTER, true, false},
      {DT_CENTER | DT_VCENTER | DT_SINGLELINE, true, true},
  };
  for (const auto& k : cases) {
    // A fresh canvas for each case, so ink from an earlier case isn't counted.
    Canvas c(60, 60);
    SelectObject(c.dc, font);
    SetTextColor(c.dc, RGB(255, 255, 255));
    SetBkMode(c.dc, TRANSPARENT);
    RECT box{0, 0, 60, 60};
    int height = DrawTextW(c.dc, u"m", 1, &box, k.format);
    EXPECT_GT(height, 0);
    RECT ink = Ink(c, 60, 60);
    ASSERT_LE(ink.left, ink.right) << k.format;
    // The middle of the ink is compared with the box's centre of 30, allowing 3 pixels
    // horizontally and 4 vertically.
    int cx = (ink.left + ink.right) / 2, cy = (ink.top + ink.bottom) / 2;
    EXPECT_EQ(std::abs(cx - 30) <= 3, k.centredX) << k.format << " x " << cx;
    EXPECT_EQ(std::abs(cy - 30) <= 4, k.centredY) << k.format << " y " << cy;
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  }
  DeleteObject(font);
}

TEST_F(GdiTest, DrawTextBreaksWordsAndMeasuresWithCalcRect) {
  Canvas c(100, 100);
  LOGFONTW lf = SystemFont(17, FW_NORMAL);
  HFONT font = CreateFontIndirectW(&lf);
  SelectObject(c.dc, font);
  RECT one{0, 0, 1000, 0};
  // DT_CALCRECT draws nothing; it sets the rectangle and returns the text height, here one line of
  // 17.
  EXPECT_EQ(DrawTextW(c.dc, u"There are no contacts", -1, &one, DT_CALCRECT | DT_SINGLELINE), 17);
  EXPECT_EQ(one.bottom, 17);
  SIZE s;
  GetTextExtentPoint32W(c.dc, u"There are no contacts", 21, &s);
  EXPECT_EQ(one.right, s.cx);
  RECT wrapped{0, 0, s.cx / 2, 0};
  // Half the single-line width forces a break, so the text needs at least two lines, 34 pixels.
  int h = DrawTextW(c.dc, u"There are no contacts", -1, &wrapped, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(h, 2 * 17);
  EXPECT_LE(wrapped.right, s.cx / 2 + 1);
  RECT lines{0, 0, 100, 0};
  // "\r\n" and a lone "\n" both start a new line: three lines of 17 give 51.
  EXPECT_EQ(DrawTextW(c.dc, u"a\r\nb\nc", -1, &lines, DT_CALCRECT), 3 * 17);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST_F(GdiTest, OpaqueTextFillsItsBackgroundAndTransparentTextDoesNot) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    Canvas c(60, 30);
    SetBkMode(c.dc, mode);
    SetBkColor(c.dc, kGreen);
    SetTextColor(c.dc, kRed);
    ASSERT_TRUE(ExtTextOutW(c.dc, 2, 2, 0, nullptr, u"i", 1, nullptr));
    // (2,3) lies inside the text cell of the narrow "i", where only OPAQUE mode fills with the
    // background colour.
    EXPECT_EQ(GetPixel(c.dc, 2, 3) == kGreen, mode == OPAQUE) << mode;
    EXPECT_EQ(GetPixel(c.dc, 40, 3), kBlack);  // beyond the text
  }
}

TEST_F(GdiTest, ObjectsCanBeDeletedWhileSelectedButStockObjectsStay) {
  Canvas c(4, 4);
  HBRUSH green = CreateSolidBrush(kGreen);
  HGDIOBJ first = SelectObject(c.dc, green);
  // A new DC starts with the stock white brush.
  EXPECT_EQ(first, GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(DeleteObject(green));
  EXPECT_EQ(SelectObject(c.dc, green), nullptr);  // the handle is gone ...
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  // The deleted brush is still selected and still paints, which the green pixel at (0,0) shows.
  Rectangle(c.dc, 0, 0, 3, 3);                      // ... but the DC still draws with it
  EXPECT_EQ(GetPixel(c.dc, 0, 0), kGreen);
  // Deleting a stock object reports success but leaves it usable.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_NE(SelectObject(c.dc, GetStockObject(BLACK_BRUSH)), nullptr);  // still there
  BITMAP bm;
  ASSERT_EQ(GetObjectW(c.bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 4);
  EXPECT_EQ(bm.bmHeight, 4);
  // A negative or very large size is refused with null.
  EXPECT_EQ(CreateCompatibleBitmap(c.dc, -1, 5), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(c.dc, 100000, 5), nullptr);
}

TEST_F(GdiTest, SystemColoursTakeTheDeviceIndexFlag) {
  struct Case {
    int index;
    COLORREF color;
  };
  const Case cases[] = {{COLOR_WINDOW, RGB(255, 255, 255)}, {COLOR_STATIC, RGB(255, 255, 255)},
                        {COLOR_STATICTEXT, RGB(0, 0, 0)}, {COLOR_WINDOWTEXT, RGB(0, 0, 0)}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetSysColor(c.index), c.color) << c.index;
    // Setting SYS_COLOR_INDEX_FLAG on the index gives the same colour as the plain index.
    EXPECT_EQ(GetSysColor(c.index | SYS_COLOR_INDEX_FLAG), c.color) << c.index;
  }
  EXPECT_EQ(GetSysColor(0x40000005), GetSysColor(COLOR_WINDOW));
}

// A window that paints a green rectangle over a black background in WM_PAINT.
LRESULT PaintProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  HBRUSH green = CreateSolidBrush(kGreen);
  RECT all{0, 0, 100, 100};
  // BeginPaint limits drawing to the update region, so this fill only changes what was invalid.
  FillRect(hdc, &all, green);  // clipped to what needed painting
  DeleteObject(green);
  EndPaint(hwnd, &ps);
  return 0;
}

TEST_F(GdiTest, PaintingDrawsOnlyWhatWasInvalidAfterTheBackgroundIsErased) {
  WNDCLASSW wc;
  wc.lpfnWndProc = PaintProc;
  wc.lpszClassName = u"GdiPaint";
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, u"GdiPaint", u"paint", WS_VISIBLE, 0, 30, 40, 40, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  DispatchPending();
  HDC dc = GetDC(h);
  // The whole window starts invalid, so after the black background is erased the first paint
  // covers it all.
  EXPECT_EQ(GetPixel(dc, 39, 39), kGreen);  // the first paint covers everything
  HBRUSH red = CreateSolidBrush(kRed);
  RECT all{0, 0, 40, 40};
  // Drawn through GetDC without invalidating anything, so no repaint follows.
  FillRect(dc, &all, red);
  RECT part{0, 0, 10, 10};
  // FALSE asks for no background erase; only the 10 by 10 corner gets repainted green.
  InvalidateRect(h, &part, FALSE);
  DispatchPending();
  EXPECT_EQ(GetPixel(dc, 5, 5), kGreen);
  EXPECT_EQ(GetPixel(dc, 20, 20), kRed);  // outside the update rectangle
  ReleaseDC(h, dc);
  DeleteObject(red);
  DestroyWindow(h);
}

// Draws a sample of shapes and text, as the program's controls do, for the screenshot.
LRESULT SampleProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  HBRUSH back = CreateSolidBrush(RGB(0x32, 0x32, 0x32));
  FillRect(hdc, &client, back);
  DeleteObject(back);
  // In COLORREF byte order, 0x141464 is red 0x64 with green and blue 0x14, which the screenshot
  // test reads back.
  HBRUSH arrow = CreateSolidBrush(0x141464);
  HGDIOBJ oldBrush = SelectObject(hdc, arrow);
  HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(NULL_PEN));
  // The points outline an arrow whose tip is at (20,60) and whose shaft spans x 40..120 and y
  // 50..71.
  POINT pts[] = {{20, 60}, {40, 40}, {40, 50}, {120, 50}, {120, 71}, {40, 71}, {40, 80}};
  Polygon(hdc, pts, 7);
  HPEN grey = CreatePen(PS_SOLID, 1, 0xC8C8C8);
  SelectObject(hdc, grey);
  // The line ends at right-1 and leaves out its last point, so it covers x 0 to right-2 on row 1.
  MoveToEx(hdc, 0, 1, nullptr);
  LineTo(hdc, client.right - 1, 1);
  SetBkMode(hdc, TRANSPARENT);
  const struct {
    LONG height;
    LONG weight;
    COLORREF color;
    const char16_t* text;
  } lines[] = {{17, FW_NORMAL, RGB(255, 255, 255), u"John Smith  (height 17)"},
               {10, FW_NORMAL, 0xB79D9C, u"+44 20 7946 0000 john@example.com (10)"},
               {16, FW_BOLD, 0x00FFFF, u"q w e r t y u i o p (16 bold)"},
               {11, FW_BOLD, RGB(255, 255, 255), u"Call mobile (11 bold)"},
               {15, FW_BOLD, RGB(255, 255, 255), u"Contact name (15 bold)"}};
  // Each line moves y down by its height plus 8: 100, 125, 143, 167, 186, so the box below starts
  // at 209.
  int y = 100;
  for (const auto& l : lines) {
    LOGFONTW lf;
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    lf.lfHeight = l.height;
    lf.lfWeight = l.weight;
    lf.lfQuality = CLEARTYPE_QUALITY;
    HFONT font = CreateFontIndirectW(&lf);
    // Each line builds its own font from the system font and deletes it after drawing.
    HGDIOBJ oldFont = SelectObject(hdc, font);
    SetTextColor(hdc, l.color);
    ExtTextOutW(hdc, 10, y, 0, nullptr, l.text, static_cast<UINT>(std::u16string(l.text).size()), nullptr);
    y += l.height + 8;
    SelectObject(hdc, oldFont);
    DeleteObject(font);
  }
  RECT box{10, y, client.right - 10, client.bottom - 10};
  SetTextColor(hdc, 0xB79D9C);
  DrawTextW(hdc, u"There are no contacts that match your 3-character search. Tap \"Clear\" to start over.", -1, &box,
            DT_CENTER | DT_WORDBREAK);
  // The saved pen and brush are put back before the created ones are deleted.
  SelectObject(hdc, oldPen);
  SelectObject(hdc, oldBrush);
  DeleteObject(grey);
  DeleteObject(arrow);
  EndPaint(hwnd, &ps);
  return 0;
}

TEST_F(GdiTest, AWindowsDrawingReachesTheDeviceScreen) {
  WNDCLASSW wc;
  wc.lpfnWndProc = SampleProc;
  wc.lpszClassName = u"GdiSample";
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, u"GdiSample", u"Drawing", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  DispatchPending();
  std::string shot = platform::win::testing::SaveShot("gdi-sample");
  QImage image(QString::fromStdString(shot));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(ScreenWidth(), ScreenHeight()));
  // The window starts below the task bar; the arrow's inside has the arrow's colour.
  RECT r;
  GetWindowRect(h, &r);
  // The window is placed just below the task bar, so its top is kTaskBarHeight.
  EXPECT_EQ(r.top, kTaskBarHeight);
  // (80,60) in window coordinates lies in the arrow's shaft, so the pixel has the arrow's colour
  // with red 0x64.
  EXPECT_EQ(image.pixel(r.left + 80, r.top + 60), QColor(0x64, 0x14, 0x14).rgb());
  // Row 1 lies on the grey line drawn across the top.
  EXPECT_EQ(image.pixel(r.left + 80, r.top + 1), QColor(0xC8, 0xC8, 0xC8).rgb());
  DestroyWindow(h);
}

}  // namespace
