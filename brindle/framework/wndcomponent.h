#pragma once
// The base of every window object of the program: components are registered by ID, and one
// window procedure, SharedWindowProc, finds the component of a window and forwards the
// message to its WindowProc. The framework runs on the user-interface thread only.
#include <cstdint>
#include <map>

#include "brindle/framework/rect.h"
#include "platform/win/win.h"

namespace TKW::UI {

using namespace platform::win;

class WndComponent {
 public:
  // Registers the component under the next ID.
  WndComponent();
  // Unregisters the component; its window, if any, stays.
  virtual ~WndComponent();
  WndComponent(const WndComponent&) = delete;
  WndComponent& operator=(const WndComponent&) = delete;

  virtual void SetBackgroundColor(COLORREF color);
  // The window's rectangle on the screen, right and bottom inclusive.
  virtual Rect GetRect();
  virtual int GetWidth();
  virtual int GetHeight();
  // The generic dispatch of messages to the handlers below.
  virtual LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  virtual void OnPaint(HDC hdc);
  virtual void OnLButtonDown(WPARAM flags, int x, int y);
  virtual void OnLButtonUp(WPARAM flags, int x, int y);
  virtual void OnMouseMove(WPARAM flags, int x, int y);
  virtual void OnMouseEnter(int x, int y);
  virtual void OnMouseLeave();
  virtual void OnKeyDown(WPARAM key);
  virtual void OnCommand(WORD code, WORD id, HWND control);
  virtual void OnSize(int width, int height);

  HWND GetHwnd() const { return hwnd; }
  std::int32_t GetId() const { return id; }

 protected:
  // The creating code and the dialog procedure bind the window.
  void SetHwnd(HWND window) { hwnd = window; }

 private:
  friend class ComponentRegistry;

 protected:
  std::int32_t id;
  HWND hwnd;
  COLORREF backgroundColor;
};

// Every component by ID. IDs only grow and are never handed out twice.
class ComponentRegistry {
 public:
  static ComponentRegistry& Instance();

  // Gives the component the next ID; a component that has one already is refused with
  // std::exception "Component already has an ID".
  void Register(WndComponent* component);
  void Unregister(std::int32_t componentId);
  // The component whose window this is; else the lowest-ID component without a window (the
  // one being created); else std::exception "Couldn't find any component associated to the
  // HWND".
  WndComponent* Lookup(HWND hwnd) const;

  std::int32_t NextId() const { return nextId_; }
  bool Contains(std::int32_t componentId) const { return components_.count(componentId) != 0; }

 private:
  std::map<std::int32_t, WndComponent*> components_;
  std::int32_t nextId_ = 0;
};

// The component that last received pointer input, or null.
extern WndComponent* HoverComponent;

// The window procedure of the class "WndComponent" and the dialog procedure of every dialog.
LRESULT SharedWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace TKW::UI
