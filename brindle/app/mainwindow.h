#pragma once
// The program's full-screen window: the result list above the keyboard (portrait) or the
// keyboard beside it (landscape), the soft keys "Clear" and "Menu", and the answers to the
// keyboard's notifications and to the contacts store's changes.
#include <string>

#include "brindle/core/settings.h"
#include "brindle/framework/wndcomponent.h"
#include "brindle/search/keyboard.h"
#include "brindle/search/proximitykeyboardview.h"
#include "brindle/search/resultview.h"

namespace BRN::UI {

// Shared with the shell's activation calls.
extern platform::win::SHACTIVATEINFO activateInfo;

// The keyboard rows a layout setting names: "default" gives the built-in rows; a layout
// file that cannot be read says so ("Could not load keyboard layout. Using the default
// layout.", captioned "Error!") and gives the built-in rows too.
void ApplyKeyboardLayout(Keyboard& keyboard, const std::string& layoutName);

class MainWindow : public TKW::UI::WndComponent {
 public:
  MainWindow(int showCommand, Keyboard* keyboard, TypedKeys* typedKeys, Settings* settings);

  // Makes the window, its soft keys and the two controls, and loads the contacts. Another
  // running instance is brought to the front instead (ApplicationAlreadyExistsException);
  // a window that cannot be made raises Exception "Could not create main window".
  void Create(platform::win::HINSTANCE instance);

  platform::win::LRESULT WindowProc(platform::win::HWND hwnd, platform::win::UINT message, platform::win::WPARAM wParam, platform::win::LPARAM lParam) override;
  void OnSize(int width, int height) override;

  ResultView& GetResultView() { return resultView; }
  ProximityKeyboardView& GetKeyboardView() { return keyboardView; }
  platform::win::HWND GetMenuBar() const { return menuBar; }

 private:
  void Layout();
  void OnMenuCommand(platform::win::WORD command);

  int showCommand;
  platform::win::HWND menuBar = nullptr;
  TypedKeys* typedKeys;
  Settings* settings;
  Keyboard* keyboard;
  ResultView resultView;
  ProximityKeyboardView keyboardView;
};

}  // namespace BRN::UI
