#pragma once
// The two user settings, their file "settings.brn" in the program's folder, and the
// registry switch that makes the program the device's contact manager.
#include <istream>
#include <string>

namespace BRN {

class Settings {
 public:
  std::string keyboardLayout = "default";  // "default": the built-in rows; else a layout file's name
  std::string emailAccount = "ActiveSync";  // the messaging account for e-mail

  // Back to the defaults, then the file's "key=value" lines: the value is the rest of the
  // line after the first "=", untrimmed (a Windows line end leaves its carriage return);
  // lines without "=" or starting with it, and unknown keys, are ignored; later lines win.
  // IOException "Could not read file" when it cannot be opened.
  void Read(const std::string& path);
  // The same from a stream that is open already.
  void ReadFrom(std::istream& in);
  // Exactly the two lines "keyboardLayout=..." and "emailAccount=...". IOException "Could
  // not write file" when it cannot be opened or written.
  void Write(const std::string& path) const;
};

// The application's settings, published once by the application object.
Settings* CurrentSettings();
void PublishSettings(Settings* settings);

// The settings file: program directory + "settings.brn".
std::string SettingsPath();

// Whether the device's contact manager is this program: the registry value "1" of
// HKLM\SOFTWARE\Microsoft\Shell\Rai\:MSCONTACTS is the program's path in double quotes.
bool IsDefaultContactManager();
// Makes the program (true) or the device's own contacts application (false) the contact
// manager. Registry failures raise IOException.
void SetDefaultContactManager(bool makeDefault);

}  // namespace BRN
