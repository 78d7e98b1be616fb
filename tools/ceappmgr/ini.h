#pragma once
// The application manager's INI files: "[CEAppManager]" names the component, whose own
// section gives its description, its uninstall name and its cabinet files.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ceappmgr {

struct AppManagerIni {
  std::string version;
  std::string component;
  std::string description;
  std::string uninstall;  // "<company> <component>" in the first file of an install
  std::string iconFile;
  std::vector<std::string> cabFiles;
  std::string creator;  // from the "; Setup created by <company> with" comment line
};

// Reads the text of an INI file: lines ended by CR LF or LF, "; comments", "[section]" and
// "key = value" lines (keys without regard to case, values trimmed and unquoted). Nothing,
// with the reason, when it has no "[CEAppManager]" section naming a component, or the
// component has no section of its own.
std::optional<AppManagerIni> ParseAppManagerIni(std::string_view text, std::string* why = nullptr);

// The company the component belongs to: the uninstall name without its component, else the
// company named in the comment line; empty when neither says.
std::string CompanyOf(const AppManagerIni& ini);

}  // namespace ceappmgr
