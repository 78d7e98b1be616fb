#include "brindle/app/application.h"

#include "brindle/core/exceptions.h"
#include "brindle/search/contactlist.h"

namespace BRN {

using namespace platform::win;

BrindleApplication::BrindleApplication(HINSTANCE instance, int showCommand) {
  try {
    settings.Read(SettingsPath());
  } catch (const IOException&) {
    // No settings file yet: the defaults stay.
  }
  Settings* previouslyPublished = CurrentSettings();
  PublishSettings(&settings);
  if (settings.keyboardLayout != "default") UI::ApplyKeyboardLayout(keyboard, settings.keyboardLayout);
  mainWindow = new UI::MainWindow(showCommand, &keyboard, &typedKeys, &settings);
  try {
    mainWindow->Create(instance);
  } catch (...) {
    // The destructor does not run for an object that was never made: the window object
    // goes here, and the settings published before are published again.
    delete mainWindow;
    mainWindow = nullptr;
    PublishSettings(previouslyPublished);
    throw;
  }
}

BrindleApplication::~BrindleApplication() {
  ContactList::Instance().Unload();
  // Normally the window is gone (its WM_DESTROY ended the loop). When the application ends
  // another way (an exception leaving the loop) the window goes with its object, so no
  // message can reach a window whose component is gone.
  if (mainWindow && IsWindow(mainWindow->GetHwnd())) DestroyWindow(mainWindow->GetHwnd());
  delete mainWindow;
  if (CurrentSettings() == &settings) PublishSettings(nullptr);
}

void BrindleApplication::Close() {
  if (mainWindow) SendMessageW(mainWindow->GetHwnd(), WM_CLOSE, 0, 0);
}

}  // namespace BRN
