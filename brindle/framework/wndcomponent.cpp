/*
 * Keeps every component in a registry ordered by ID, sends each message that reaches the shared
 * window procedure to the component owning the window, and turns raw messages into the On
 * handlers. A component registers itself when constructed and unregisters when destroyed. Until
 * SetHwnd binds a window, the lowest-ID component without one receives the messages of the window
 * being created. HoverComponent is shared by all components and names the one that last took
 * pointer input, so a move onto another component calls leave on the old one, then enter on the
 * new one.
 */
#include "brindle/framework/wndcomponent.h"

#include <stdexcept>

namespace TKW::UI {

using namespace platform::win;

WndComponent* HoverComponent = nullptr;

namespace {
// Mouse coordinates: the low and high words of lParam, as unsigned 16-bit values.
int X(LPARAM lParam) { return LOWORD(static_cast<std::uintptr_t>(lParam)); }
// The words are unsigned, so a point left of or above the window reads as a large number: an x of
// -1 comes out as 65535, not -1.
int Y(LPARAM lParam) { return HIWORD(static_cast<std::uintptr_t>(lParam)); }
}  // namespace

ComponentRegistry& ComponentRegistry::Instance() {
  static ComponentRegistry registry;
  return registry;
}

void ComponentRegistry::Register(WndComponent* component) {
  // -1 is the constructor's mark for a component with no ID yet, so this refusal catches a second
  // registration of the same object.
  if (component->id != -1) throw std::runtime_error("Component already has an ID");
  // nextId_ only counts up and Unregister never lowers it, so a freed ID is not handed out again.
  component->id = nextId_++;
  components_[component->id] = component;
}

void ComponentRegistry::Unregister(std::int32_t componentId) { components_.erase(componentId); }

WndComponent* ComponentRegistry::Lookup(HWND window) const {
  WndComponent* match = nullptr;
  WndComponent* fallback = nullptr;
  // The map is ordered by ID, so the first component found without a window is the one with the
  // lowest ID.
  for (const auto& [componentId, component] : components_) {  // ascending IDs
    if (component->hwnd == window) match = component;
    if (!component->hwnd && !fallback) fallback = component;
  }
  if (match) return match;
  if (fallback) return fallback;
  throw std::runtime_error("Couldn't find any component associated to the HWND");
}

WndComponent::WndComponent()
    : id(-1), hwnd(nullptr), backgroundColor(GetSysColor(COLOR_WINDOW | SYS_COLOR_INDEX_FLAG)) {
  ComponentRegistry::Instance().Register(this);
}

WndComponent::~WndComponent() {
  ComponentRegistry::Instance().Unregister(id);
  // A component that is gone can no longer be told that the pointer left it.
  if (HoverComponent == this) HoverComponent = nullptr;
}

void WndComponent::SetBackgroundColor(COLORREF color) { backgroundColor = color; }

Rect WndComponent::GetRect() {
  RECT r{};
  GetWindowRect(hwnd, &r);
  // Windows gives right and bottom as exclusive, and Rect keeps them inclusive. A 30 by 20 window
  // at (5, 7) gives {5, 7, 34, 26}, and Width() turns that back into 30.
  return Rect{r.left, r.top, r.right - 1, r.bottom - 1};
}

int WndComponent::GetWidth() { return GetRect().Width(); }
int WndComponent::GetHeight() { return GetRect().Height(); }

LRESULT WndComponent::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      // WM_SIZE carries the client width in the low word of lParam and the height in the high
      // word.
      OnSize(X(lParam), Y(lParam));
      DefWindowProcW(window, message, wParam, lParam);
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(wParam);
      return 0;
    case WM_COMMAND:
      OnCommand(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam));
      DefWindowProcW(window, message, wParam, lParam);
      return 0;
    case WM_MOUSEMOVE:
      // The first move after a release, or after the hovered component was destroyed, only enters.
      // A move onto another component first tells the old one that the pointer left. A move over
      // the same component only reports the move.
      if (!HoverComponent) {
        HoverComponent = this;
        OnMouseEnter(X(lParam), Y(lParam));
      } else if (HoverComponent != this) {
        HoverComponent->OnMouseLeave();
        HoverComponent = this;
        OnMouseEnter(X(lParam), Y(lParam));
      }
      OnMouseMove(wParam, X(lParam), Y(lParam));
      return 0;
    case WM_LBUTTONDOWN:
      // A press takes the hover without calling OnMouseEnter. The release clears it, so the next
      // move enters again.
      HoverComponent = this;
      OnLButtonDown(wParam, X(lParam), Y(lParam));
      return 0;
    case WM_LBUTTONUP:
      HoverComponent = nullptr;
      OnLButtonUp(wParam, X(lParam), Y(lParam));
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

void WndComponent::OnPaint(HDC) {}
void WndComponent::OnLButtonDown(WPARAM, int, int) {}
void WndComponent::OnLButtonUp(WPARAM, int, int) {}
void WndComponent::OnMouseMove(WPARAM, int, int) {}
void WndComponent::OnMouseEnter(int, int) {}
void WndComponent::OnMouseLeave() {}
void WndComponent::OnKeyDown(WPARAM) {}
void WndComponent::OnCommand(WORD, WORD, HWND) {}
void WndComponent::OnSize(int, int) {}

LRESULT SharedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Lookup throws for a window it cannot match and finds no fallback for, and that exception
  // leaves this window procedure.
  return ComponentRegistry::Instance().Lookup(hwnd)->WindowProc(hwnd, message, wParam, lParam);
}

}  // namespace TKW::UI
