/*
 * Gives child controls a back buffer made when first needed. Each WM_PAINT draws through OnPaint
 * into a memory DC the size of the control, then copies it to the window with one BitBlt. WM_SIZE
 * drops the buffer, so the next paint makes one of the new size. Create makes a visible child
 * window of the class that GetClassName returns, at an inclusive rectangle.
 */
#include "brindle/framework/wndcontrol.h"

#include <stdexcept>

namespace TKW::UI {

using namespace platform::win;

namespace {
void DropBackBuffer(HDC& dc, HBITMAP& bitmap) {
  if (dc) DeleteDC(dc);
  if (bitmap) DeleteObject(bitmap);
  dc = nullptr;
  bitmap = nullptr;
}
}  // namespace

WndControl::~WndControl() { DropBackBuffer(backBufferDc, backBufferBitmap); }

LRESULT WndControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC paintDc = BeginPaint(window, &ps);
      SetBkColor(paintDc, backgroundColor);
      // The buffer is missing at the first paint and after each resize. Its size comes from
      // GetWidth and GetHeight at this moment.
      if (!backBufferDc) {
        backBufferDc = CreateCompatibleDC(paintDc);
        backBufferBitmap = CreateCompatibleBitmap(paintDc, GetWidth(), GetHeight());
        SelectObject(backBufferDc, backBufferBitmap);
      }
      SetBkColor(backBufferDc, backgroundColor);
      OnPaint(backBufferDc);
      BitBlt(paintDc, 0, 0, GetWidth(), GetHeight(), backBufferDc, 0, 0, SRCCOPY);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    default:
      return WndComponent::WindowProc(window, message, wParam, lParam);
  }
}

// Dropping the buffer is enough: the next WM_PAINT makes a new one at the new size.
void WndControl::OnSize(int, int) { DropBackBuffer(backBufferDc, backBufferBitmap); }

std::u16string WndControl::GetClassName() { return u"WndComponent"; }

DWORD WndControl::GetStyle() { return 0; }

HWND WndControl::Create(HWND parentHwnd, Rect rect) {
  HWND window = CreateWindowExW(0, GetClassName().c_str(), u"WndControl Title", GetStyle() | WS_CHILD | WS_VISIBLE,
                                rect.left, rect.top, rect.Width(), rect.Height(), parentHwnd, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  // The handle is bound before the check, so when creation fails the control keeps a null hwnd and
  // the exception is thrown.
  SetHwnd(window);
  if (!window) throw std::runtime_error("Could not create WndComponent");
  // UpdateWindow sends the first WM_PAINT at once, so the buffer exists before Create returns.
  UpdateWindow(window);
  return window;
}

}  // namespace TKW::UI
