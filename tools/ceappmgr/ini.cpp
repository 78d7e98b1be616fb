/*
 * Parses the application manager's INI text into AppManagerIni in one pass, collecting every
 * section into lower-cased maps and then picking out the [CEAppManager] section and the
 * component's own section. Failures come back as nullopt with the reason written through the
 * optional `why` pointer. CompanyOf works from a parsed result, preferring the company implied by
 * the uninstall name over the one in the creator comment.
 */
#include "tools/ceappmgr/ini.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace ceappmgr {

namespace {

// Leading spaces and tabs are stripped, and trailing ones along with '\r', which is how CR LF
// endings are absorbed.
std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

std::string Lower(std::string s) {
  // Each char passes through unsigned char because std::tolower is undefined for negative values
  // other than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string Unquote(std::string s) {
  // Only a pair of quotes at both ends is removed; a lone `"` (size 1) stays as it is.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

std::optional<AppManagerIni> ParseAppManagerIni(std::string_view text, std::string* why) {
  auto fail = [why](const std::string& reason) -> std::optional<AppManagerIni> {
    if (why) *why = reason;
    return std::nullopt;
  };
  std::map<std::string, std::map<std::string, std::string>> sections;  // lower-case names
  AppManagerIni ini;
  std::string section;
  std::size_t start = 0;
  // A missing final newline is handled by taking the rest of the text as the last line.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] == ';') {
      constexpr std::string_view kCreated = "; Setup created by ";
      if (line.rfind(kCreated, 0) == 0 && line.size() > kCreated.size() + 5 && line.substr(line.size() - 5) == " with") {
        ini.creator = line.substr(kCreated.size(), line.size() - kCreated.size() - 5);
      }
      continue;
    }
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string::npos) return fail("a section name without its \"]\": " + line);
      section = Lower(Trim(std::string_view(line).substr(1, close - 1)));
      // Creates the section even when no keys follow, so an empty component section still counts
      // as present; a repeated header merges into the earlier one.
      sections[section];
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || section.empty()) continue;  // not a key line: skipped
    // A repeated key overwrites, so the last value wins; keys before the first section header were
    // skipped above.
    sections[section][Lower(Trim(std::string_view(line).substr(0, equals)))] =
        Unquote(Trim(std::string_view(line).substr(equals + 1)));
  }
  auto manager = sections.find("ceappmanager");
  if (manager == sections.end()) return fail("no [CEAppManager] section");
  ini.version = manager->second["version"];
  ini.component = manager->second["component"];
  if (ini.component.empty()) return fail("[CEAppManager] names no component");
  // Section names were lower-cased, so the component is looked up in lower case too.
  auto own = sections.find(Lower(ini.component));
  if (own == sections.end()) return fail("the component " + ini.component + " has no section");
  auto& values = own->second;
  // operator[] on a missing key yields an empty string rather than failing.
  ini.description = values["description"];
  ini.uninstall = values["uninstall"];
  ini.iconFile = values["iconfile"];
  const std::string cabs = values["cabfiles"];
  // For "a.cab, b.cab,," the items are "a.cab" and "b.cab", and empty pieces are dropped; an empty
  // or absent CabFiles leaves the list empty.
  for (std::size_t at = 0; at <= cabs.size();) {
    std::size_t comma = cabs.find(',', at);
    std::string item = Trim(std::string_view(cabs).substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (!item.empty()) ini.cabFiles.push_back(item);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return ini;
}

std::string CompanyOf(const AppManagerIni& ini) {
  const std::string suffix = " " + ini.component;
  // With uninstall "ACME Demo" and component "Demo", the suffix " Demo" matches and "ACME" is
  // returned. The comparison is case-sensitive, and the strict > stops an uninstall of exactly "
  // Demo" from yielding an empty company.
  if (ini.uninstall.size() > suffix.size() && ini.uninstall.compare(ini.uninstall.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return ini.uninstall.substr(0, ini.uninstall.size() - suffix.size());
  }
  return ini.creator;
}

}  // namespace ceappmgr
