#include "brindle/search/resultview.h"

#include <algorithm>
#include <cstdio>

namespace BRN::UI {

using namespace platform::win;

namespace {

constexpr COLORREF kBackground = 0x323232;
constexpr COLORREF kStripe = 0x282828;
constexpr COLORREF kPressedFill = 0x080858;
constexpr COLORREF kPressedFrame = 0x000028;
constexpr COLORREF kName = 0xFFFFFF;
constexpr COLORREF kHighlight = 0x00FFFF;
constexpr COLORREF kDetails = 0xB79D9C;
constexpr COLORREF kPressedDetails = 0xFFBEBB;
constexpr COLORREF kTrack = 0x000000;
constexpr COLORREF kThumbFill = 0x665048;
constexpr COLORREF kThumbFrame = 0xB47878;
constexpr COLORREF kThumbShadow = 0x461E1E;

HFONT SystemFontOf(LONG height) {
  LOGFONTW lf;
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfQuality = CLEARTYPE_QUALITY;
  return CreateFontIndirectW(&lf);
}

// Fills a rectangle with a brush of a colour and a pen (null when penColor is CLR_INVALID).
void FilledRectangle(HDC dc, int left, int top, int right, int bottom, COLORREF fill, COLORREF penColor) {
  HBRUSH brush = CreateSolidBrush(fill);
  HPEN pen = penColor == CLR_INVALID ? nullptr : CreatePen(PS_SOLID, 1, penColor);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen ? static_cast<HGDIOBJ>(pen) : GetStockObject(NULL_PEN));
  Rectangle(dc, left, top, right, bottom);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  if (pen) DeleteObject(pen);
}

std::u16string NoMatchText(std::size_t groups) {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer,
                "There are no contacts that match your %i-character search. Tap \"Clear\" to start over or "
                "backspace to remove last character.",
                static_cast<int>(groups));
  std::u16string text;
  for (const char* p = buffer; *p; ++p) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return text;
}

}  // namespace

ResultView::ResultView(TypedKeys* typedKeys)
    : typedKeys(typedKeys), nameFont(SystemFontOf(kNameFontHeight)), detailsFont(SystemFontOf(kDetailsFontHeight)) {
  SetBackgroundColor(kBackground);
}

ResultView::~ResultView() {
  DeleteObject(nameFont);
  DeleteObject(detailsFont);
}

void ResultView::Refresh() {
  scrollOffset = 0;
  draggingScrollBar = false;
  // The pressed row and the hit list point into the results about to be replaced.
  pressedResult = nullptr;
  hitList.clear();
  results = ContactList::Instance().Search(*typedKeys);
  Invalidate();
}

void ResultView::OnPaint(HDC dc) {
  const int w = GetWidth();
  const int h = GetHeight();
  // With the null pen a rectangle leaves out its last column and row: the fill reaches one
  // further so nothing of the previous paint (a pressed row's frame) stays there.
  FilledRectangle(dc, 0, 0, w + 1, h + 1, backgroundColor, CLR_INVALID);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, nameFont);

  if (results.empty()) {
    SetTextColor(dc, kDetails);
    std::u16string text = ContactList::Instance().IsEmpty() ? u"Scanning contacts, please wait..."
                                                             : NoMatchText(typedKeys->size());
    RECT box{10, 10, w - 10, h - 10};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_CENTER | DT_WORDBREAK);
  }

  hitList.clear();
  const int count = static_cast<int>(results.size());
  const int firstRow = scrollOffset / RowHeight;
  const int lastRow = std::min((scrollOffset + h) / RowHeight, count - 1);
  for (int i = firstRow; i <= lastRow; ++i) {
    const SearchResult& result = results[static_cast<std::size_t>(i)];
    const bool pressed = &result == pressedResult;
    const int top = RowHeight * i - scrollOffset + 10;
    const int bottom = RowHeight * (i + 1) - scrollOffset + 10;
    if (i % 2 == 0) FilledRectangle(dc, 0, top - 1, w, bottom, kStripe, CLR_INVALID);
    if (pressed) FilledRectangle(dc, 0, top - 1, w, bottom, kPressedFill, kPressedFrame);
    hitList.push_back(Hit{TKW::UI::Rect{0, top, w, bottom}, &result});

    SelectObject(dc, nameFont);
    SetTextColor(dc, kName);
    const std::u16string& name = result.contact->name;
    ExtTextOutW(dc, 10, top, 0, nullptr, name.c_str(), static_cast<UINT>(name.size()), nullptr);
    SetTextColor(dc, kHighlight);
    for (const HighlightRange& range : result.Highlights()) {
      const int a = range.first;
      const int b = std::min(range.last, static_cast<int>(name.size()) - 1);
      if (a < 0 || b < a) continue;  // a range that ends before it starts draws nothing
      SIZE before;
      GetTextExtentPoint32W(dc, name.c_str(), a, &before);
      ExtTextOutW(dc, 10 + before.cx, top, 0, nullptr, name.c_str() + a, static_cast<UINT>(b - a + 1), nullptr);
    }

    SelectObject(dc, detailsFont);
    SetTextColor(dc, pressed ? kPressedDetails : kDetails);
    ExtTextOutW(dc, 10, top + kNameFontHeight + 1, 0, nullptr, result.contact->details.c_str(),
                static_cast<UINT>(result.contact->details.size()), nullptr);
  }

  // Everything fits only when the last row ends inside the view: a row that merely starts
  // inside it (or below it) needs the scroll bar to be reached.
  // With no rows there is nothing to scroll (and no length to divide the track by).
  if (count == 0 || (scrollOffset == 0 && RowHeight * count + 10 <= h)) {
    scrollBarShown = false;
  } else {
    scrollBarShown = true;
    const TKW::UI::Rect track{w - 10, 5, w - 5, h - 5};
    FilledRectangle(dc, track.left, track.top, track.right, track.bottom, kTrack, CLR_INVALID);
    const double total = static_cast<double>(count) * RowHeight;
    const double trackHeight = track.Height();
    const TKW::UI::Rect thumb{w - 10, static_cast<int>(5 + trackHeight * scrollOffset / total), w - 5,
                              static_cast<int>(5 + trackHeight * (scrollOffset + h) / total)};
    FilledRectangle(dc, thumb.left, thumb.top, thumb.right, thumb.bottom, kThumbFill, kThumbFrame);
    HPEN shadow = CreatePen(PS_SOLID, 1, kThumbShadow);
    HGDIOBJ oldPen = SelectObject(dc, shadow);
    MoveToEx(dc, thumb.right - 1, thumb.top, nullptr);
    LineTo(dc, thumb.right - 1, thumb.bottom);
    MoveToEx(dc, thumb.left, thumb.bottom - 1, nullptr);
    LineTo(dc, thumb.right, thumb.bottom - 1);
    SelectObject(dc, oldPen);
    DeleteObject(shadow);
  }
  SelectObject(dc, oldFont);
}

void ResultView::OnLButtonDown(WPARAM, int x, int y) {
  if (scrollBarShown && x > GetWidth() - 50) draggingScrollBar = true;
  Track(x, y);
}

void ResultView::OnMouseMove(WPARAM, int x, int y) { Track(x, y); }

void ResultView::Track(int x, int y) {
  if (draggingScrollBar) {
    const int h = GetHeight();
    const double ratio = h > 10 ? static_cast<double>(y - 5) / static_cast<double>(h - 10) : 0.0;
    const int p = static_cast<int>(static_cast<double>(results.size()) * RowHeight * ratio);
    scrollOffset = std::max(p - h / 2, 0);  // no upper limit
    Invalidate();
    return;
  }
  const SearchResult* hit = nullptr;
  for (const Hit& entry : hitList) {
    if (entry.rect.left < x && x < entry.rect.right && entry.rect.top < y && y < entry.rect.bottom) {
      hit = entry.result;
      break;
    }
  }
  if (hit != pressedResult) {
    pressedResult = hit;
    Invalidate();
  }
}

void ResultView::OnLButtonUp(WPARAM, int, int) {
  draggingScrollBar = false;
  if (pressedResult && openContact) {
    // The dialog runs a loop of its own, in which a contacts reload may replace the results:
    // only the item index goes in.
    const int itemIndex = pressedResult->contact->itemIndex;
    openContact(hwnd, itemIndex);
  }
  pressedResult = nullptr;
  Invalidate();
}

void ResultView::OnMouseLeave() { draggingScrollBar = false; }  // the pressed row stays

void ResultView::OnKeyDown(WPARAM key) {
  const int count = static_cast<int>(results.size());
  if (key == static_cast<WPARAM>(VK_UP)) {
    scrollOffset = std::max(0, scrollOffset - RowHeight);
  } else if (key == static_cast<WPARAM>(VK_DOWN)) {
    scrollOffset = std::max(0, std::min(scrollOffset + RowHeight, RowHeight * (count + 1) - GetHeight()));
  } else {
    return;
  }
  Invalidate();
}

void ResultView::Invalidate() { InvalidateRect(hwnd, nullptr, FALSE); }

}  // namespace BRN::UI
