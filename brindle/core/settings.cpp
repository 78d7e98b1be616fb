/*
 * Reads and writes the two settings as key=value lines in the host file that HostPathOf finds, and
 * holds one published Settings pointer for the rest of the program. It also reads and sets the
 * contact-manager registry value. Each registry call opens the key afresh, and a KeyCloser closes
 * it on every way out, thrown IOExceptions included.
 */
#include "brindle/core/settings.h"

#include <fstream>

#include "brindle/core/exceptions.h"
#include "brindle/core/program.h"
#include "platform/win/wreg.h"

namespace BRN {

using namespace platform::win;

namespace {

// Null until PublishSettings is called. Nothing here deletes the object, so whoever publishes it
// must keep it alive.
Settings* published = nullptr;

constexpr const char16_t* kContactManagerKey = u"SOFTWARE\\Microsoft\\Shell\\Rai\\:MSCONTACTS";
constexpr const char16_t* kContactManagerValue = u"1";
constexpr const char16_t* kReadKeyFailed = u"Could not read the contact manager settings from the registry";
constexpr const char16_t* kValueFailed = u"Could not read the contact manager settings from the registry value";

HKEY OpenContactManagerKey() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kContactManagerKey, 0, KEY_READ, &key) != static_cast<LONG>(ERROR_SUCCESS)) {
    throw IOException(kReadKeyFailed);
  }
  return key;
}

// Closes the key however the caller leaves.
struct KeyCloser {
  HKEY key;
  ~KeyCloser() { RegCloseKey(key); }
};

}  // namespace

void Settings::Read(const std::string& path) {
  *this = Settings();
  std::filesystem::path host = HostPathOf(path);
  std::ifstream in;
  if (!host.empty()) in.open(host);
  std::error_code ec;
  // A folder gives the same error as a missing file. The error_code overload keeps is_directory
  // from throwing on an empty or absent path.
  if (!in.is_open() || std::filesystem::is_directory(host, ec)) throw IOException(u"Could not read file");
  ReadFrom(in);
}

void Settings::ReadFrom(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    auto equals = line.find('=');
    // Position 0 means an empty key. Keys are compared case by case, so "KeyboardLayout=x" is
    // ignored.
    if (equals == std::string::npos || equals == 0) continue;
    std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    if (key == "keyboardLayout") keyboardLayout = value;
    else if (key == "emailAccount") emailAccount = value;
  }
}

void Settings::Write(const std::string& path) const {
  std::filesystem::path host = HostPathOf(path);
  std::ofstream out;
  if (!host.empty()) out.open(host, std::ios::out | std::ios::trunc);
  if (!out.is_open()) throw IOException(u"Could not write file");
  out << "keyboardLayout=" << keyboardLayout << "\n" << "emailAccount=" << emailAccount << "\n";
  // Closing flushes the buffer, so a write that fails late sets failbit before the check below.
  out.close();
  // A write that did not reach the file is not a success.
  if (out.fail()) throw IOException(u"Could not write file");
}

Settings* CurrentSettings() { return published; }
void PublishSettings(Settings* settings) { published = settings; }

std::string SettingsPath() { return ProgramDirectory() + "settings.brn"; }

bool IsDefaultContactManager() {
  KeyCloser key{OpenContactManagerKey()};
  char16_t buffer[1024];
  if (FAILED(RegistryGetString(key.key, nullptr, kContactManagerValue, buffer, 1024))) throw IOException(kValueFailed);
  // Only the exact quoted path matches, for example "\"\Program Files\brindle\brindle.exe\"". The
  // bare path does not.
  return std::u16string(buffer) == u"\"" + ExecutablePath() + u"\"";
}

void SetDefaultContactManager(bool makeDefault) {
  KeyCloser key{OpenContactManagerKey()};
  std::u16string value = makeDefault ? u"\"" + ExecutablePath() + u"\"" : u":MSPOUTLOOK contacts";
  if (FAILED(RegistrySetString(key.key, nullptr, kContactManagerValue, value.c_str()))) throw IOException(kValueFailed);
}

}  // namespace BRN
