/*
 * Draws the keyboard's rows in a touch view and turns taps into key groups. OnPaint lays the keys
 * out and records each key's centre in keyCenters, and OnLButtonUp tests those centres. A tap
 * therefore finds only keys placed by the last paint. A tap adds to typedKeys every key whose
 * centre lies strictly inside the proximity box around the release point, while a leftward drag of
 * more than kSwipeDistance removes the last group. Each change posts WM_COMMAND to the parent. The
 * keyboard and typedKeys are only pointed to, and the destructor frees only the font.
 */
#include "brindle/search/proximitykeyboardview.h"

#include <algorithm>

namespace BRN::UI {

using namespace platform::win;

namespace {

constexpr COLORREF kBoxFill = 0x665048;
constexpr COLORREF kBoxOutline = 0x414141;
constexpr COLORREF kBoxInnerEdge = 0x8C8C8C;
constexpr COLORREF kArrowFill = 0x141464;
constexpr COLORREF kKeyInBox = 0x00FFFF;
constexpr COLORREF kKey = 0xC8C8C8;
constexpr COLORREF kBorderLight = 0xC8C8C8;
constexpr COLORREF kBorderDark = 0x141414;
constexpr int kSwipeDistance = 70;

void Line(HDC dc, int x1, int y1, int x2, int y2) {
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
}

// Draws with a pen of a colour, then puts the previous pen back.
template <typename Draw>
void WithPen(HDC dc, COLORREF color, Draw draw) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  draw();
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace

ProximityKeyboardView::ProximityKeyboardView(Keyboard* keyboard, TypedKeys* typedKeys)
    : keyboard(keyboard), typedKeys(typedKeys) {
  // Starts from the stock system font's description, then makes it 16 units high and bold. The
  // view owns this font and deletes it in the destructor.
  LOGFONTW lf;
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  lf.lfHeight = 16;
  lf.lfWeight = FW_BOLD;
  lf.lfQuality = CLEARTYPE_QUALITY;
  keyFont = CreateFontIndirectW(&lf);
  SetBackgroundColor(0);
}

ProximityKeyboardView::~ProximityKeyboardView() { DeleteObject(keyFont); }

void ProximityKeyboardView::OnPaint(HDC dc) {
  const int w = GetWidth();
  const int h = GetHeight();

  HBRUSH background = CreateSolidBrush(backgroundColor);
  HGDIOBJ oldBrush = SelectObject(dc, background);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  // With the null pen a rectangle leaves out its last column and row: the fill reaches one
  // further so nothing of the previous paint (a proximity box at the edge) stays there.
  Rectangle(dc, 0, 0, w + 1, h + 1);
  SelectObject(dc, oldBrush);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, keyFont);

  // For example, h = 130 gives rowHeight 40 with rows starting at 5, 45 and 85. A fourth row would
  // start at 125 and lie outside the view.
  const int rowHeight = (h - 10) / 3;  // always three rows to the height; more lie below
  const int centreX = w / 2;
  keyCenters.clear();

  const int boxLeft = touchX - proximityHalfWidth;
  const int boxTop = touchY - proximityHalfHeight;
  const int boxRight = touchX + proximityHalfWidth;
  const int boxBottom = touchY + proximityHalfHeight;
  // The box is shown only while a touch is held and is not a swipe.
  const bool showBox = pressed && !swiping;
  if (showBox) {
    HBRUSH fill = CreateSolidBrush(kBoxFill);
    HPEN outline = CreatePen(PS_SOLID, 1, kBoxOutline);
    SelectObject(dc, fill);
    SelectObject(dc, outline);
    // With the outline pen, the extra pixel makes the outline reach boxRight and boxBottom, where
    // the inner-edge lines are drawn next.
    Rectangle(dc, boxLeft, boxTop, boxRight + 1, boxBottom + 1);
    // Selects the stock pen and the old brush back in before the created objects are deleted,
    // since GDI objects must be deselected first.
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, oldBrush);
    DeleteObject(fill);
    DeleteObject(outline);
    WithPen(dc, kBoxInnerEdge, [&] {
      Line(dc, boxLeft + 1, boxTop, boxRight, boxTop);
      Line(dc, boxLeft + 1, boxBottom, boxRight, boxBottom);
      Line(dc, boxLeft, boxTop + 1, boxLeft, boxBottom);
      Line(dc, boxRight, boxTop + 1, boxRight, boxBottom);
    });
  }

  if (swiping) {
    // Keeps the arrow's y between 20 and h-20 so its 20-pixel head stays inside the view. On a
    // view under 40 high, the max wins and y is 20.
    int y = std::min(startY, h - 20);
    y = std::max(y, 20);
    // A left-pointing arrow with its tip at the touch point, a 20-pixel head, and a shaft back to
    // startX from y-10 to y+11.
    const POINT arrow[] = {{touchX, y},          {touchX + 20, y - 20}, {touchX + 20, y - 10}, {startX, y - 10},
                           {startX, y + 11},     {touchX + 20, y + 11}, {touchX + 20, y + 20}};
    HBRUSH fill = CreateSolidBrush(kArrowFill);
    SelectObject(dc, fill);
    SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, arrow, 7);
    SelectObject(dc, oldBrush);
    DeleteObject(fill);
  }

  for (int r = 0; r < keyboard->GetRowCount(); ++r) {
    const std::vector<char16_t>& row = keyboard->GetRow(r);
    const unsigned n = static_cast<unsigned>(row.size());
    if (n == 0) continue;
    const int rowTop = 5 + r * rowHeight;
    const int rowBottom = rowTop + rowHeight - 1;
    // Unsigned division, and the row is centred on its whole key span. For example, w = 240 with
    // 10 keys gives a pitch of 24 and a first left of 0, while 9 keys give a pitch of 26 and a
    // first left of 3.
    const unsigned keyPitch = static_cast<unsigned>(w) / n;
    int left = centreX - static_cast<int>((keyPitch * n) / 2);
    for (char16_t key : row) {
      const int right = left + static_cast<int>(keyPitch) - 1;
      const int cx = (left + right) / 2;
      const int cy = (rowTop + rowBottom) / 2;
      keyCenters.push_back(KeyCenter{cx, cy, key});
      // Same strict inside test as OnLButtonUp, but against the box drawn at the last touch point
      // rather than the release point.
      const bool inBox = showBox && boxLeft < cx && cx < boxRight && boxTop < cy && cy < boxBottom;
      SetTextColor(dc, inBox ? kKeyInBox : kKey);
      RECT keyRect{left, rowTop, right, rowBottom};
      DrawTextW(dc, &key, 1, &keyRect, DT_CENTER | DT_VCENTER);
      left += static_cast<int>(keyPitch);
    }
  }

  // Dark line on row 0, light line on row 1, drawn last so they stay on top of the keys.
  WithPen(dc, kBorderLight, [&] { Line(dc, 0, 1, w - 1, 1); });
  WithPen(dc, kBorderDark, [&] { Line(dc, 0, 0, w - 1, 0); });
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
}

void ProximityKeyboardView::OnLButtonDown(WPARAM, int x, int y) {
  pressed = true;
  touchX = startX = x;
  touchY = startY = y;
  Invalidate();
}

void ProximityKeyboardView::OnMouseMove(WPARAM, int x, int y) {
  touchX = x;
  touchY = y;
  // Moving back to the right cancels the swipe. Only a touch swipes: a pointer moving
  // without the button (a mouse) does not draw the arrow.
  swiping = pressed && x - startX < -kSwipeDistance;
  Invalidate();
}

void ProximityKeyboardView::OnMouseLeave() {
  pressed = false;  // the touch is abandoned
  swiping = false;
  Invalidate();
}

void ProximityKeyboardView::OnLButtonUp(WPARAM, int x, int y) {
  // A release without a press, such as after OnMouseLeave, changes nothing.
  if (!pressed) return;
  if (swiping) {
    // A swipe with no groups still notifies the parent.
    if (!typedKeys->empty()) typedKeys->pop_back();
    NotifyParent();
  } else {
    KeyGroup group;
    for (const KeyCenter& key : keyCenters) {
      if (x - proximityHalfWidth < key.x && key.x < x + proximityHalfWidth && y - proximityHalfHeight < key.y &&
          key.y < y + proximityHalfHeight) {
        group.push_back(key.character);
      }
    }
    // A tap with no key centre in the box adds no group and sends no notification.
    if (!group.empty()) {
      typedKeys->push_back(std::move(group));
      NotifyParent();
    }
  }
  pressed = false;
  swiping = false;
  Invalidate();
}

void ProximityKeyboardView::Invalidate() { InvalidateRect(hwnd, nullptr, FALSE); }

void ProximityKeyboardView::NotifyParent() {
  // The command carries 0 in wParam and the view's handle in lParam, so the parent can tell which
  // control sent it.
  PostMessageW(GetParent(hwnd), WM_COMMAND, 0, static_cast<LPARAM>(HandleValue(hwnd)));
}

}  // namespace BRN::UI
