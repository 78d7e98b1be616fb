#pragma once
// The device shell's calls for dialogs, soft-key bars and activation.
//
// The device has no input panel here: the calls that keep it up or down only keep the focus
// a window had when it was deactivated. A soft-key bar is a window at the bottom of the
// screen whose keys send WM_COMMAND to the bar's owner or open a pop-up menu of commands.
#include "platform/win/types.h"

namespace platform::win {

// SHInitDialog.
struct SHINITDLGINFO {
  DWORD dwMask = 0;
  HWND hDlg = nullptr;
  DWORD dwFlags = 0;
};
inline constexpr DWORD SHIDIM_FLAGS = 0x0001;
inline constexpr DWORD SHIDIF_DONEBUTTON = 0x0001;        // "ok" in the task bar, sends IDOK
inline constexpr DWORD SHIDIF_SIZEDLG = 0x0002;           // fill the screen above the soft keys
inline constexpr DWORD SHIDIF_SIZEDLGFULLSCREEN = 0x0004; // fill the screen below the task bar
inline constexpr DWORD SHIDIF_SIPDOWN = 0x0008;
inline constexpr DWORD SHIDIF_FULLSCREENNOMENUBAR = 0x0010;
inline constexpr DWORD SHIDIF_EMPTYMENU = 0x0020;         // an empty soft-key bar
BOOL SHInitDialog(SHINITDLGINFO* info);

// SHCreateMenuBar. nToolBarId names the bar's RCDATA layout (menu resource ID, key count,
// then seven words a key: image, command, state, style, string ID, 0, pop-up index or
// 0xFFFF), or with SHCMBF_HMENU a menu whose top-level items become the keys.
struct SHMENUBARINFO {
  DWORD cbSize = 0;
  HWND hwndParent = nullptr;
  DWORD dwFlags = 0;
  UINT nToolBarId = 0;
  HINSTANCE hInstRes = nullptr;
  int nBmpId = 0;
  int cBmpImages = 0;
  HWND hwndMB = nullptr;
  COLORREF clrBk = 0;
};
inline constexpr DWORD SHCMBF_EMPTYBAR = 0x0001;
inline constexpr DWORD SHCMBF_HIDDEN = 0x0002;
inline constexpr DWORD SHCMBF_HIDESIPBUTTON = 0x0004;
inline constexpr DWORD SHCMBF_COLORBK = 0x0008;
inline constexpr DWORD SHCMBF_HMENU = 0x0010;
// Soft-key states and styles in the layout.
inline constexpr WORD TBSTATE_ENABLED = 0x04;
inline constexpr WORD TBSTYLE_DROPDOWN = 0x08;
inline constexpr WORD NOMENU = 0xFFFF;
BOOL SHCreateMenuBar(SHMENUBARINFO* info);

struct SHACTIVATEINFO {
  DWORD cbSize = 0;
  HWND hwndLastFocus = nullptr;
  UINT flags = 0;  // bit 2: the window is active
};
BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info, DWORD flags);
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info);
BOOL SHInitExtraControls();

// ShellExecuteEx: starts a program of the device machine (a file the host can run) with
// lpParameters, or opens a document or URL with the desktop's handler. cbSize must be the
// device record's size, 60. The program is not waited for and hProcess stays null.
// FALSE with GetLastError on failure (ERROR_FILE_NOT_FOUND, ERROR_INVALID_PARAMETER, ...);
// hInstApp is 33 on success and 2 (file not found) or 31 (general failure) otherwise.
struct SHELLEXECUTEINFO {
  DWORD cbSize = 0;
  DWORD fMask = 0;
  HWND hwnd = nullptr;
  LPCWSTR lpVerb = nullptr;
  LPCWSTR lpFile = nullptr;
  LPCWSTR lpParameters = nullptr;
  LPCWSTR lpDirectory = nullptr;
  int nShow = 0;
  HINSTANCE hInstApp = nullptr;
  void* lpIDList = nullptr;
  LPCWSTR lpClass = nullptr;
  HKEY hkeyClass = nullptr;
  DWORD dwHotKey = 0;
  HANDLE hIcon = nullptr;
  HANDLE hProcess = nullptr;
};
inline constexpr DWORD kShellExecuteInfoSize = 60;  // the record as the device lays it out
inline constexpr DWORD SEE_MASK_NOCLOSEPROCESS = 0x00000040;
inline constexpr DWORD SEE_MASK_FLAG_NO_UI = 0x00000400;
BOOL ShellExecuteExW(SHELLEXECUTEINFO* info);

}  // namespace platform::win
