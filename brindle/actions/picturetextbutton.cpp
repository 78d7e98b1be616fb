/*
 * Paints a picture button and tracks its pressed state. The constructor creates two fonts and
 * loads the bitmap from the module's resources; the destructor frees them. The mouse handlers only
 * set pressed and invalidate the window. OnPaint then redraws the whole button from that flag: the
 * background, a frame when pressed, the bitmap, and the caption and subtitle. On release the
 * button posts WM_COMMAND to its parent.
 */
#include "brindle/actions/picturetextbutton.h"

namespace BRN::UI {

using namespace platform::win;

namespace {

// COLORREF values are 0x00BBGGRR, so kPressedFill is red 0x48, green 0x50 and blue 0x66. The test
// reads exactly that colour from the screen.
constexpr COLORREF kPressedFill = 0x665048;
constexpr COLORREF kPressedFrame = 0x414141;
constexpr COLORREF kPressedInner = 0x8C8C8C;
constexpr COLORREF kText = 0xFFFFFF;

HFONT SystemFontOf(LONG height, LONG weight) {
  LOGFONTW lf;
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfQuality = CLEARTYPE_QUALITY;
  return CreateFontIndirectW(&lf);
}

void Line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

}  // namespace

PictureTextButton::PictureTextButton(int bitmapId, std::u16string captionText, std::u16string subtitleText)
    : boldFont(SystemFontOf(11, FW_BOLD)),
      normalFont(SystemFontOf(11, FW_NORMAL)),
      bitmap(LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(bitmapId))),
      caption(std::move(captionText)),
      subtitle(std::move(subtitleText)) {
  SetBackgroundColor(0);
}

PictureTextButton::~PictureTextButton() {
  DeleteObject(boldFont);
  DeleteObject(normalFont);
  if (bitmap) DeleteObject(bitmap);
}

void PictureTextButton::OnPaint(HDC dc) {
  const int w = GetWidth();
  const int h = GetHeight();
  // backgroundColor is black, as set in the constructor.
  HBRUSH background = CreateSolidBrush(backgroundColor);
  HGDIOBJ oldBrush = SelectObject(dc, background);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  // With the null pen the fill leaves out the last column and row: reach one further, so a
  // pressed frame never stays there.
  Rectangle(dc, 0, 0, w + 1, h + 1);

  // The pressed state draws a filled rectangle with a dark frame. Lighter 1-pixel lines then run
  // along its top, bottom, left and right edges; the test reads their colour at the top and left
  // edges.
  if (pressed) {
    SetBkColor(dc, kPressedFill);
    HBRUSH fill = CreateSolidBrush(kPressedFill);
    HPEN frame = CreatePen(PS_SOLID, 1, kPressedFrame);
    SelectObject(dc, fill);
    SelectObject(dc, frame);
    Rectangle(dc, 0, 0, w - 1, h - 1);
    HPEN inner = CreatePen(PS_SOLID, 1, kPressedInner);
    SelectObject(dc, inner);
    Line(dc, 1, 0, w - 2, 0);
    Line(dc, 1, h - 2, w - 2, h - 2);
    Line(dc, 0, 1, 0, h - 2);
    Line(dc, w - 2, 1, w - 2, h - 2);
    // The stock pen and the background brush are selected back before the created pen and brushes
    // are deleted, because GDI objects must not be deleted while still selected into a DC.
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, background);
    DeleteObject(fill);
    DeleteObject(frame);
    DeleteObject(inner);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(background);

  int bitmapWidth = 0;
  if (bitmap) {
    BITMAP info;
    GetObjectW(bitmap, sizeof info, &info);
    bitmapWidth = info.bmWidth;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    // SRCPAINT ORs the bitmap onto what is already there, so its black pixels show the fill
    // underneath: black when idle, blue when pressed. The bitmap sits 5 pixels from the left edge,
    // centred vertically.
    BitBlt(dc, 5, (h - info.bmHeight) / 2, info.bmWidth, info.bmHeight, source, 0, 0, SRCPAINT);
    SelectObject(source, old);
    DeleteDC(source);
  }

  SetTextColor(dc, kText);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, boldFont);
  // The text starts 10 pixels right of the bitmap. For a button 36 high, the caption starts at y 6
  // and the subtitle at y 19.
  ExtTextOutW(dc, bitmapWidth + 10, h / 2 - 12, 0, nullptr, caption.c_str(), static_cast<UINT>(caption.size()), nullptr);
  SelectObject(dc, normalFont);
  ExtTextOutW(dc, bitmapWidth + 10, h / 2 + 1, 0, nullptr, subtitle.c_str(), static_cast<UINT>(subtitle.size()),
              nullptr);
  SelectObject(dc, oldFont);
}

void PictureTextButton::OnLButtonDown(WPARAM, int, int) {
  pressed = true;
  Invalidate();
}

void PictureTextButton::OnMouseEnter(int, int) {
  // Entering the button also shows it pressed, so a finger sliding onto it highlights it.
  pressed = true;
  Invalidate();
}

void PictureTextButton::OnMouseLeave() {
  pressed = false;
  Invalidate();
}

void PictureTextButton::OnLButtonUp(WPARAM, int, int) {
  // wParam 0 leaves both the code and the id at 0, so the parent can tell buttons apart only by
  // lParam. Posting means the command runs after this handler has returned.
  PostMessageW(GetParent(hwnd), WM_COMMAND, 0, reinterpret_cast<LPARAM>(hwnd));
  pressed = false;
  Invalidate();
}

// FALSE skips erasing the background, because OnPaint fills the whole area itself.
void PictureTextButton::Invalidate() { InvalidateRect(hwnd, nullptr, FALSE); }

}  // namespace BRN::UI
