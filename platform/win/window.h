#pragma once
// Windows, window classes and messages of the window subset, on Qt.
//
// Model: every window belongs to this process's user-interface thread (the thread that
// created the first window). Top-level windows live on one device screen (by default 240 by
// 320 pixels, a phone held upright) whose top 26 pixels are the task bar that shows the
// active window's title, its close box (which posts WM_CLOSE) and, for dialogs that asked
// for one, the "ok" done button (which posts WM_COMMAND IDOK). Windows have no frame of
// their own: the client area is the whole window.
//
// Input arrives as queued messages (mouse messages go to the window under the pointer, key
// messages to the focus window), painting as WM_PAINT when the queue is empty, exactly as
// the message loop expects. Only PostMessageW may be called from other threads;
// SendMessageW from another thread waits for the user-interface thread to handle
// the message.
//
// An exception thrown by a window procedure while Qt is delivering an event (a click on a
// standard control, a message from another process) is kept and thrown again from the next
// GetMessageW, PeekMessageW or DispatchMessageW of the user-interface thread.
#include <string>
#include <string_view>

#include "platform/win/types.h"

namespace platform::win {

// --- classes and windows ---
ATOM RegisterClassW(const WNDCLASSW* wc);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);

// Delivers WM_NCCREATE, WM_CREATE, WM_SIZE and WM_MOVE during the call, then shows the
// window when it has WS_VISIBLE. Built-in classes: "BUTTON", "EDIT", "STATIC", "LISTBOX",
// "COMBOBOX" (see dialog.h).
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL UpdateWindow(HWND hwnd);
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
// Window rectangles are in screen coordinates, client rectangles start at (0,0).
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size);
int GetWindowTextLengthW(HWND hwnd);
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
LONG GetWindowLongW(HWND hwnd, int index);
LONG SetWindowLongW(HWND hwnd, int index, LONG value);
int GetClassNameW(HWND hwnd, LPWSTR buffer, int size);
HWND GetDlgItem(HWND dialog, int id);
// The deepest visible window at a screen point.
HWND WindowFromPoint(POINT point);
int GetDlgCtrlID(HWND hwnd);

HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetActiveWindow();
HWND GetForegroundWindow();
// Activates a top-level window, also one of another process of the suite (see FindWindowW).
// The lowest bit of the handle may be set (the shell's way of also activating owned
// windows); it is ignored.
BOOL SetForegroundWindow(HWND hwnd);
// Finds a visible or hidden top-level window by class name and title (either may be null to
// match any). Windows of this process are searched first, then those of the suite's other
// processes on the same device, which the window directory lists; such a window can be
// activated with SetForegroundWindow and sent WM_CLOSE or WM_QUIT with PostMessageW.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);

int GetSystemMetrics(int index);

// --- messages ---
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Safe from any thread. A null window posts to the user-interface thread's queue.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Waits for the next message: sent messages from other threads are handled inside, posted
// and input messages come first, then WM_QUIT after PostQuitMessage, then WM_PAINT for
// windows that need painting. Returns 0 for WM_QUIT, -1 for an invalid window filter.
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
// Posts WM_CHAR for a key-down message that types a character (Ctrl with a letter types the
// control character 1..26, as the system does).
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Accelerators. An entry with FVIRTKEY matches WM_KEYDOWN of its virtual key with exactly
// its Ctrl, Shift and Alt state; one without matches WM_CHAR of its character. A match sends
// WM_COMMAND (high word 1, low word the command) to the window and returns nonzero.
HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg);
// The state of a key as the message last taken from the queue left it: bit 15 set while the
// key is down.
SHORT GetKeyState(int virtualKey);

DWORD GetLastError();
void SetLastError(DWORD error);

// --- cursors ---
inline LPCWSTR IDC_ARROW = MAKEINTRESOURCEW(32512);
inline LPCWSTR IDC_WAIT = MAKEINTRESOURCEW(32514);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR SetCursor(HCURSOR cursor);

// --- module ---
// The program's instance. Resources compiled into the program belong to it.
HMODULE GetModuleHandleW(LPCWSTR name);
// The running program's file as a path of the device it runs on (see SetModuleFileName).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// --- message boxes (platform/ui, so they answer by themselves in unattended mode) ---
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style);

// --- the device around the program (not calls of the system) ---

// The device path of the running program. By default "\Program Files\<name>\<name>.exe",
// <name> being the host executable's file name; CESUITE_MODULE_PATH overrides it, and so does
// this call.
void SetModuleFileName(std::u16string_view devicePath);
std::u16string ModuleFileName();

// The device screen's size (default from the device machine's "screen" setting, WIDTHxHEIGHT,
// else 240x320). Changing it turns the screen: full-screen windows are resized (WM_SIZE) and
// every top-level window gets WM_SETTINGCHANGE.
void SetScreenSize(int width, int height);
int ScreenWidth();
int ScreenHeight();
// The task bar's height at the top of the screen, and the soft-key bar's at the bottom.
inline constexpr int kTaskBarHeight = 26;
inline constexpr int kSoftKeyBarHeight = 26;
// The area a full-screen window takes: the screen below the task bar.
RECT WorkArea();

// Dispatches every message that is waiting (and paints what needs painting) without waiting
// for more; a pending WM_QUIT stays pending. Returns the number dispatched.
int DispatchPending();

// Input as the device's touch screen and keys give it, made into real Qt events (for tests
// and demonstrations). Mouse: WM_LBUTTONDOWN, WM_MOUSEMOVE or WM_LBUTTONUP at a screen point;
// while the button is down Qt keeps sending to the widget that was pressed, as it does for a
// real pointer. Keys: a virtual key pressed or released with the modifiers given.
void InjectMouse(UINT message, int screenX, int screenY);
void InjectKey(bool down, int virtualKey, bool ctrl = false, bool shift = false);

// Saves the device screen with every visible window as a PNG file. False when it cannot be
// written.
bool SaveScreenshot(const std::string& pngPath);
// Saves one window (with its children) as a PNG file.
bool SaveWindowShot(HWND hwnd, const std::string& pngPath);

}  // namespace platform::win
