#pragma once
// The base of every window object of the program: components are registered by ID, and one
// window procedure, SharedWindowProc, finds the component of a window and forwards the
// message to its WindowProc. The framework runs on the user-interface thread only.
#include <cstdint>
#include <map>

#include "brindle/framework/rect.h"
#include "platform/win/win.h"

namespace TKW::UI {

class WndComponent {
 public:
  // Registers the component under the next ID.
  WndComponent();
  // Unregisters the component; its window, if any, stays.
  virtual ~WndComponent();
  WndComponent(const WndComponent&) = delete;
  WndComponent& operator=(const WndComponent&) = delete;

  virtual void SetBackgroundColor(platform::win::COLORREF color);
  // The window's rectangle on the screen, right and bottom inclusive.
  virtual Rect GetRect();
  virtual int GetWidth();
  virtual int GetHeight();
  // The generic dispatch of messages to the handlers below.
  virtual platform::win::LRESULT WindowProc(platform::win::HWND hwnd, platform::win::UINT message, platform::win::WPARAM wParam, platform::win::LPARAM lParam);
  virtual void OnPaint(platform::win::HDC hdc);
  virtual void OnLButtonDown(platform::win::WPARAM flags, int x, int y);
  virtual void OnLButtonUp(platform::win::WPARAM flags, int x, int y);
  virtual void OnMouseMove(platform::win::WPARAM flags, int x, int y);
  virtual void OnMouseEnter(int x, int y);
  virtual void OnMouseLeave();
  virtual void OnKeyDown(platform::win::WPARAM key);
  virtual void OnCommand(platform::win::WORD code, platform::win::WORD id, platform::win::HWND control);
  virtual void OnSize(int width, int height);

  platform::win::HWND GetHwnd() const { return hwnd; }
  std::int32_t GetId() const { return id; }

 protected:
  // The creating code and the dialog procedure bind the window.
  void SetHwnd(platform::win::HWND window) { hwnd = window; }

 private:
  friend class ComponentRegistry;

 protected:
  std::int32_t id;
  platform::win::HWND hwnd;
  platform::win::COLORREF backgroundColor;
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
  WndComponent* Lookup(platform::win::HWND hwnd) const;

  std::int32_t NextId() const { return nextId_; }
  bool Contains(std::int32_t componentId) const { return components_.count(componentId) != 0; }

 private:
  std::map<std::int32_t, WndComponent*> components_;
  std::int32_t nextId_ = 0;
};

// The component that last received pointer input, or null.
extern WndComponent* HoverComponent;

// The window procedure of the class "WndComponent" and the dialog procedure of every dialog.
platform::win::LRESULT SharedWindowProc(platform::win::HWND hwnd, platform::win::UINT message, platform::win::WPARAM wParam, platform::win::LPARAM lParam);

}  // namespace TKW::UI
