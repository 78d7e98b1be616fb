/*
 * Implements the lexical rules for Windows paths: validating single names, splitting a path into a
 * drive and cleaned names, checking search patterns and matching names against them. CleanName is
 * the one check every name passes: ParseWindowsPath applies it to each piece, IsWindowsHostName
 * runs host names through it to decide which ones programs may see, and CheckPattern reuses its
 * forbidden-character test with wildcards allowed. MatchesPattern fills a dynamic-programming
 * table, so its cost stays bounded by pattern length times name length.
 */
#include "platform/fs/path.h"

#include "platform/text/text.h"

namespace platform::fs {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool IsForbiddenInName(char16_t c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' ||
         c == u'*' || c == u'\\' || c == u'/';
}

// Surrogates must come in pairs: a lone half cannot be written as UTF-8 on the host.
bool HasLoneSurrogate(std::u16string_view s) {
  // A high half consumes the low half after it; a low half met alone, or a high half at the end,
  // is lone: D800 DC00 passes, while DC00 D800 fails at the first unit.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (IsHighSurrogate(s[i])) {
      if (i + 1 == s.size() || !IsLowSurrogate(s[i + 1])) return true;
      ++i;
    } else if (IsLowSurrogate(s[i])) {
      return true;
    }
  }
  return false;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on the desktop, with any extension.
bool IsDosDeviceName(std::u16string_view name) {
  // Only the part before the first dot counts, with trailing spaces trimmed: "com1 .txt" becomes
  // "COM1", a device.
  std::u16string_view base = name.substr(0, name.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  const std::u16string upper = text::ToUpper(base);
  if (upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"NUL") return true;
  // Exactly four units ending in 1-9, so "COM0" and "COM10" are ordinary names.
  return upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) &&
         upper[3] >= u'1' && upper[3] <= u'9';
}

}  // namespace

Result<std::u16string> CleanName(std::u16string_view name, Flavor flavor) {
  while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.remove_suffix(1);
  // The trim runs first, so a name made only of spaces becomes empty and is refused.
  if (name.empty()) return Error{ERROR_INVALID_NAME};
  for (char16_t c : name) {
    if (IsForbiddenInName(c)) return Error{ERROR_INVALID_NAME};
  }
  if (HasLoneSurrogate(name)) return Error{ERROR_INVALID_NAME};
  if (flavor == Flavor::Desktop && IsDosDeviceName(name)) return Error{ERROR_INVALID_NAME};
  // Both limits apply: 100 CJK characters are 100 UTF-16 units but 300 UTF-8 bytes, so they are
  // refused.
  if (name.size() > kMaxNameLength || text::WideToUtf8(name).size() > kMaxNameLength) {
    return Error{ERROR_FILENAME_EXCED_RANGE};
  }
  return std::u16string(name);
}

bool IsWindowsHostName(std::string_view utf8Name, Flavor flavor) {
  const std::u16string wide = text::Utf8ToWide(utf8Name);
  if (text::WideToUtf8(wide) != utf8Name) return false;  // not valid UTF-8
  auto cleaned = CleanName(wide, flavor);
  // The cleaned form must equal the name, so a host name such as "a." is hidden even though
  // CleanName would accept it as "a".
  return cleaned && *cleaned == wide;
}

Result<WindowsPath> ParseWindowsPath(std::u16string_view path, Flavor flavor) {
  if (path.empty()) return Error{ERROR_PATH_NOT_FOUND};
  if (path.size() > kMaxPathLength) return Error{ERROR_FILENAME_EXCED_RANGE};
  // Network and device-namespace paths lead nowhere inside a machine.
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return Error{ERROR_INVALID_NAME};

  WindowsPath out;
  std::size_t pos = 0;
  if (flavor == Flavor::Desktop) {
    out.drive = u'C';
    // "C:x" takes the drive and continues at offset 2, so it means C:\x; a drive letter is
    // lowercase-insensitive.
    if (path.size() >= 2 && path[1] == u':' && IsAsciiLetter(path[0])) {
      out.drive = text::ToUpper(path[0]);
      pos = 2;
    }
  }
  // Using <= lets the final piece be seen: for "a\b" the pieces are "a" and "b", and pos then
  // reaches 4, past the size 3; a trailing separator yields one empty piece.
  while (pos <= path.size()) {
    std::size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::u16string_view piece = path.substr(pos, end - pos);
    pos = end + 1;
    // Empty pieces come from repeated, leading or trailing separators.
    if (piece.empty() || piece == u".") continue;
    // ".." is handled before CleanName, which would trim it to nothing; "..." still reaches
    // CleanName and is refused as ERROR_INVALID_NAME.
    if (piece == u"..") {
      if (out.names.empty()) return Error{ERROR_BAD_PATHNAME};  // never clamped at the root
      out.names.pop_back();
      continue;
    }
    auto name = CleanName(piece, flavor);
    if (!name) return Error{name.error()};
    out.names.push_back(std::move(*name));
  }
  return out;
}

// Trailing dots and device names are not refused here, since a final dot carries meaning in
// MatchesPattern.
Status CheckPattern(std::u16string_view pattern) {
  if (pattern.empty() || pattern.size() > kMaxNameLength) return Error{ERROR_INVALID_NAME};
  for (char16_t c : pattern) {
    if (c != u'*' && c != u'?' && IsForbiddenInName(c)) return Error{ERROR_INVALID_NAME};
  }
  if (HasLoneSurrogate(pattern)) return Error{ERROR_INVALID_NAME};
  return {};
}

bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
  // A final dot asks for names without extension.
  if (!pattern.empty() && pattern.back() == u'.' && pattern.find_first_not_of(u'.') != std::u16string_view::npos) {
    if (name.find(u'.') != std::u16string_view::npos) return false;
    while (!pattern.empty() && pattern.back() == u'.') pattern.remove_suffix(1);
  }
  const std::size_t P = pattern.size(), N = name.size();
  auto onlyWildcardsFrom = [&](std::size_t p) {
    return pattern.find_first_not_of(u"*?", p) == std::u16string_view::npos;
  };
  auto questionMayVanish = [&](std::size_t p) {  // the run of '?' at p ends at a dot or the end
    while (p < P && pattern[p] == u'?') ++p;
    return p == P || pattern[p] == u'.';
  };
  // match[p][n]: pattern from p matches name from n. Filled from the ends backwards, so even
  // hostile patterns like "*a*a*a*b" take at most P*N steps.
  std::vector<char> match((P + 1) * (N + 1), 0);
  auto at = [&](std::size_t p, std::size_t n) -> char& { return match[p * (N + 1) + n]; };
  // Only the empty pattern tail matches the empty name tail; every other at(P, n) stays 0.
  at(P, N) = 1;
  for (std::size_t p = P; p-- > 0;) {
    for (std::size_t n = N + 1; n-- > 0;) {
      const char16_t c = pattern[p];
      bool ok = false;
      if (c == u'*') {
        // A '*' either matches nothing (go on to p + 1) or takes one unit and stays at p.
        ok = at(p + 1, n) || (n < N && at(p, n + 1));
      } else if (c == u'?') {
        ok = (n < N && at(p + 1, n + 1)) || (questionMayVanish(p) && (n == N || name[n] == u'.') && at(p + 1, n));
      } else if (c == u'.') {
        // For "*.*" against "README", the '*' takes all six units; at '.', n == N and only '*'
        // follows, so it matches.
        ok = (n < N && name[n] == u'.' && at(p + 1, n + 1)) || (n == N && onlyWildcardsFrom(p + 1));
      } else {
        // Each UTF-16 unit is compared after text::ToLower on both sides.
        ok = n < N && text::ToLower(c) == text::ToLower(name[n]) && at(p + 1, n + 1);
      }
      at(p, n) = ok;
    }
  }
  return at(0, 0);
}

}  // namespace platform::fs
