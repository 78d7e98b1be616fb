#pragma once
// The application object: the settings, the typed search and the keyboard, and the main
// window made over them.
#include "brindle/app/mainwindow.h"
#include "brindle/core/settings.h"
#include "brindle/search/keyboard.h"

namespace BRN {

class BrindleApplication {
 public:
  // Reads the settings (a missing or unreadable file leaves the defaults), publishes them,
  // loads the keyboard layout they name and creates the main window. Another running
  // instance raises ApplicationAlreadyExistsException.
  BrindleApplication(platform::win::HINSTANCE instance, int showCommand);
  // Logs off the contacts and deletes the main window object (and its window, if it is
  // still there).
  virtual ~BrindleApplication();
  BrindleApplication(const BrindleApplication&) = delete;
  BrindleApplication& operator=(const BrindleApplication&) = delete;

  // Sends WM_CLOSE to the main window.
  virtual void Close();

  UI::MainWindow* GetMainWindow() { return mainWindow; }
  Settings& GetSettings() { return settings; }
  TypedKeys& GetTypedKeys() { return typedKeys; }
  Keyboard& GetKeyboard() { return keyboard; }

 private:
  UI::MainWindow* mainWindow = nullptr;
  Settings settings;
  TypedKeys typedKeys;
  Keyboard keyboard;
};

}  // namespace BRN
