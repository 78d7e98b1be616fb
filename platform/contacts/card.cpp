/*
 * Shows a contact as a plain top-level window. ShowContactCard copies the non-empty fields of a
 * VCard into a CardText, creates a window of a class registered once, and files the text in a map
 * keyed by the window handle. CardProc paints from that map on WM_PAINT and drops the entry on
 * WM_DESTROY, so an entry lives as long as its window.
 */
#include "platform/contacts/card.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/win.h"

namespace platform::contacts {

using namespace platform::win;

namespace {

constexpr const char16_t* kCardClass = u"ContactCard";

struct CardText {
  std::u16string name;
  std::vector<std::pair<std::u16string, std::u16string>> lines;  // label, value
};

// Built on first use, so it exists before the first window of the class asks for its text.
std::map<HWND, CardText>& Cards() {
  static std::map<HWND, CardText> cards;
  return cards;
}

HFONT MakeFont(LONG height, LONG weight) {
  LOGFONTW lf;
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfQuality = CLEARTYPE_QUALITY;
  return CreateFontIndirectW(&lf);
}

// Fonts and pen are made and deleted on every paint; the old ones are selected back first so the
// DC never holds a deleted object.
void Paint(HWND hwnd, const CardText& card) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  SetBkMode(dc, TRANSPARENT);
  HFONT nameFont = MakeFont(20, FW_BOLD);
  HFONT labelFont = MakeFont(13, FW_BOLD);
  HFONT valueFont = MakeFont(15, FW_NORMAL);
  HGDIOBJ oldFont = SelectObject(dc, nameFont);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT nameRect{8, 8, client.right - 8, 34};
  DrawTextW(dc, card.name.c_str(), -1, &nameRect, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  HPEN rule = CreatePen(PS_SOLID, 1, RGB(0x9C, 0x9D, 0xB7));
  HGDIOBJ oldPen = SelectObject(dc, rule);
  MoveToEx(dc, 8, 38, nullptr);
  LineTo(dc, client.right - 8, 38);
  // Rows start below the rule at 38 and take 40 pixels each, label at y and value from y+15 to
  // y+34: the third row's label sits at 46+80=126.
  int y = 46;
  for (const auto& [label, value] : card.lines) {
    SelectObject(dc, labelFont);
    SetTextColor(dc, RGB(0x50, 0x50, 0x50));
    ExtTextOutW(dc, 8, y, 0, nullptr, label.c_str(), static_cast<UINT>(label.size()), nullptr);
    SelectObject(dc, valueFont);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT valueRect{8, y + 15, client.right - 8, y + 34};
    DrawTextW(dc, value.c_str(), -1, &valueRect, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    y += 40;
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  DeleteObject(rule);
  DeleteObject(nameFont);
  DeleteObject(labelFont);
  DeleteObject(valueFont);
  EndPaint(hwnd, &ps);
}

LRESULT CardProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      auto it = Cards().find(hwnd);
      // A paint with no filed text falls to DefWindowProcW, which still validates the area.
      if (it == Cards().end()) break;
      Paint(hwnd, it->second);
      return 0;
    }
    case WM_DESTROY:
      // Dropping the entry here ties the text's life to the window's.
      Cards().erase(hwnd);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool RegisterCardClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASSW wc;
  // Redraws the whole card on any resize, since each line's ellipsis depends on the width.
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = CardProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kCardClass;
  // A failed registration leaves the flag false, so the next call tries again.
  registered = RegisterClassW(&wc) != 0;
  return registered;
}

}  // namespace

bool ShowContactCard(const VCard& card) {
  if (!RegisterCardClass()) return false;
  CardText text;
  text.name = card.FileAs();
  // The order here is the order of the rows on the card; an empty field gets no row.
  const std::pair<const char16_t*, const std::u16string*> fields[] = {
      {u"Company", &card.organization}, {u"Mobile", &card.mobilePhone}, {u"Home", &card.homePhone},
      {u"Work", &card.businessPhone},   {u"E-mail", &card.email},
  };
  for (const auto& [label, value] : fields) {
    if (!value->empty()) text.lines.emplace_back(label, *value);
  }
  HWND hwnd = CreateWindowExW(0, kCardClass, u"Contacts", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return false;
  // Filed before ShowWindow and UpdateWindow so the first WM_PAINT finds the text.
  Cards()[hwnd] = std::move(text);
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  return true;
}

}  // namespace platform::contacts
