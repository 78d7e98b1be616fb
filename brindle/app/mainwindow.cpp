/*
 * Builds and runs the main window. Create keeps to one instance, makes the window and its two
 * child controls, sizes them and loads the contacts under a wait cursor. WindowProc then answers
 * soft-key commands, keyboard notifications and contacts-store changes. Each change of typed keys,
 * layout or contacts ends in resultView.Refresh, so the list follows the typed search.
 */
#include "brindle/app/mainwindow.h"

#include "brindle/actions/contactdialog.h"
#include "brindle/app/settingsdialog.h"
#include "brindle/positioning/sendpositiondialog.h"
#include "brindle/core/exceptions.h"
#include "brindle/core/resource.h"
#include "brindle/search/contactlist.h"
#include "platform/contacts/contacts.h"

namespace BRN::UI {

using namespace platform::win;

// Kept at namespace scope so that the same structure, reset on WM_CREATE, reaches each shell
// activation and setting-change call.
SHACTIVATEINFO activateInfo;

namespace {

constexpr UINT kErrorStyle = MB_OK | MB_ICONEXCLAMATION;  // 48

// The device's contacts application, started with a command line (its failure is not
// reported, as the shell's start call is not checked).
void StartContactsApplication(const char16_t* parameters) {
  SHELLEXECUTEINFO info;
  info.cbSize = kShellExecuteInfoSize;
  info.lpFile = u"\\windows\\poutlook.exe";
  info.lpParameters = parameters;
  ShellExecuteExW(&info);
}

bool IsContactsChange(UINT message) {
  namespace pim = platform::contacts;
  return message == pim::PIM_ITEM_CREATED_LOCAL || message == pim::PIM_ITEM_DELETED_LOCAL ||
         message == pim::PIM_ITEM_CHANGED_LOCAL || message == pim::PIM_ITEM_CREATED_REMOTE ||
         message == pim::PIM_ITEM_DELETED_REMOTE || message == pim::PIM_ITEM_CHANGED_REMOTE;
}

}  // namespace

void ApplyKeyboardLayout(Keyboard& keyboard, const std::string& layoutName) {
  if (layoutName == "default") {
    keyboard.SetRows(Keyboard::BuiltInRows());
    return;
  }
  try {
    keyboard.SetRows(ReadLayoutFile(LayoutPath(layoutName)));
  } catch (const IOException&) {
    MessageBoxW(nullptr, u"Could not load keyboard layout. Using the default layout.", u"Error!", kErrorStyle);
    keyboard.SetRows(Keyboard::BuiltInRows());
  }
}

MainWindow::MainWindow(int showCommand, Keyboard* keyboard, TypedKeys* typedKeys, Settings* settings)
    : showCommand(showCommand),
      typedKeys(typedKeys),
      settings(settings),
      keyboard(keyboard),
      resultView(typedKeys),
      keyboardView(keyboard, typedKeys) {}

void MainWindow::Create(HINSTANCE instance) {
  SHInitExtraControls();
  // The zeroed buffer gives an empty title if the string resource is missing; LoadStringW keeps at
  // most 100 characters plus the terminator.
  char16_t title[101] = {};
  LoadStringW(instance, IDS_TITLE, title, 101);

  // One instance: a running one comes to the front (with its owned windows) instead.
  if (HWND running = FindWindowW(u"WndComponent", title)) {
    SetForegroundWindow(HandleFrom<HWND>(HandleValue(running) | 1));
    throw ApplicationAlreadyExistsException();
  }

  // The same class and title that FindWindowW searched for, so a later start finds this window.
  HWND window = CreateWindowExW(0, u"WndComponent", title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (!window) throw Exception(u"Could not create main window");
  // menuBar is set only when WM_CREATE made the soft-key bar; the window is then shortened by the
  // bar's height, e.g. 320 pixels over a 26-pixel bar becomes 294.
  if (menuBar) {
    RECT own, bar;
    GetWindowRect(window, &own);
    GetWindowRect(menuBar, &bar);
    MoveWindow(window, own.left, own.top, own.right - own.left, (own.bottom - own.top) - (bar.bottom - bar.top), FALSE);
  }

  ShowWindow(window, showCommand);
  // Must come before Layout, which returns early while hwnd is unset.
  SetHwnd(window);
  resultView.Create(window, TKW::UI::Rect{0, 0, 1, 1});
  resultView.SetOpenContactHandler([](HWND view, int itemIndex) {
    ContactDialog dialog(itemIndex);
    dialog.DoModal(view);
  });
  SetSendPositionRunner([](platform::contacts::Contact& contact, HWND parent) {
    SendPositionDialog dialog(&contact);
    dialog.DoModal(parent);
  });
  keyboardView.Create(window, TKW::UI::Rect{0, 0, 1, 1});
  Layout();
  resultView.Refresh();

  // The window is painted before the contact load so it shows under the wait cursor; the second
  // Refresh shows the loaded contacts.
  UpdateWindow(window);
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  ContactList::Instance().Load(window);
  resultView.Refresh();
  SetCursor(previous);
  UpdateWindow(window);
}

void MainWindow::OnSize(int, int) { Layout(); }

void MainWindow::Layout() {
  if (!hwnd) return;
  const int w = GetWidth();
  const int h = GetHeight();
  // Portrait puts a 170-pixel result strip on top: at 240x320 the keyboard gets 150 pixels.
  // Landscape gives the keyboard the left half rounded down: at 321 wide it gets 160 and the
  // results 161.
  if (w < h) {
    MoveWindow(resultView.GetHwnd(), 0, 0, w, 170, TRUE);
    MoveWindow(keyboardView.GetHwnd(), 0, 170, w, h - 170, TRUE);
  } else {
    MoveWindow(keyboardView.GetHwnd(), 0, 0, w / 2, h, TRUE);
    MoveWindow(resultView.GetHwnd(), w / 2, 0, w - w / 2, h, TRUE);
  }
}

LRESULT MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      SHMENUBARINFO info;
      info.cbSize = 36;
      info.hwndParent = window;
      info.dwFlags = SHCMBF_HIDESIPBUTTON;
      info.nToolBarId = IDR_MAINMENU;
      info.hInstRes = reinterpret_cast<CREATESTRUCTW*>(lParam)->hInstance;
      // A failed SHCreateMenuBar leaves menuBar null, which Create and WM_DESTROY check.
      menuBar = SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
      activateInfo = SHACTIVATEINFO{};
      activateInfo.cbSize = 12;
      return 0;
    }
    case WM_DESTROY:
      if (menuBar) DestroyWindow(menuBar);
      PostQuitMessage(0);
      return 0;
    case WM_ACTIVATE:
      SHHandleWMActivate(window, wParam, lParam, &activateInfo, FALSE);
      return 0;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(window, wParam, lParam, &activateInfo);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_COMMAND:
      // The keyboard's notification after every tap or swipe.
      if (lParam != 0 && HandleFrom<HWND>(static_cast<std::uintptr_t>(lParam)) == keyboardView.GetHwnd()) {
        resultView.Refresh();
      }
      switch (LOWORD(wParam)) {
        case IDM_ABOUT:
        case IDM_SETTINGS:
        case IDM_OPEN_OUTLOOK:
        case IDM_NEW_CONTACT:
        case IDM_CLEAR:
          OnMenuCommand(LOWORD(wParam));
          return 0;
        default:
          return DefWindowProcW(window, message, wParam, lParam);
      }
    default:
      // Any of the six local or remote contacts-store notifications reloads the whole list.
      if (IsContactsChange(message)) {
        ContactList::Instance().Reload();
        resultView.Refresh();
        return 0;
      }
      return WndComponent::WindowProc(window, message, wParam, lParam);
  }
}

void MainWindow::OnMenuCommand(WORD command) {
  switch (command) {
    case IDM_ABOUT: {
      AboutDialog about;
      about.DoModal(hwnd);
      break;
    }
    case IDM_SETTINGS: {
      SettingsDialog dialog(settings);
      dialog.DoModal(hwnd);
      // Applied whether or not the dialog ended with OK, from whatever settings->keyboardLayout
      // now holds; the main window is repainted with erase, the keyboard view without.
      ApplyKeyboardLayout(*keyboard, settings->keyboardLayout);
      InvalidateRect(hwnd, nullptr, TRUE);
      InvalidateRect(keyboardView.GetHwnd(), nullptr, FALSE);
      break;
    }
    case IDM_OPEN_OUTLOOK:
      StartContactsApplication(u"contacts");
      break;
    case IDM_NEW_CONTACT:
      StartContactsApplication(u"contacts -new");
      break;
    case IDM_CLEAR:
      typedKeys->clear();
      resultView.Refresh();
      break;
    default:
      break;
  }
}

}  // namespace BRN::UI
