#include "msift/message/charset.h"

#include <charconv>
#include <optional>

#include "msift/message/mime.h"
#include "platform/text/text.h"

namespace msift::message {

namespace {

namespace text = platform::text;

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The number behind `prefix` when `name` is the prefix followed by decimal digits only.
std::optional<unsigned> NumberBehind(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), value);
  if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return value;
}

// The Windows code page that a (normalized) MIME charset name stands for, where there is one
// whose bytes are the same.
std::optional<unsigned> NamedCodePage(std::string_view name) {
  if (name == "utf-8" || name == "utf8") return text::kCodePageUtf8;
  if (name == "koi8-r") return 20866;
  if (name == "koi8-u") return 21866;
  if (name == "big5") return 950;
  if (name == "gb2312" || name == "gbk") return 936;
  if (name == "shift_jis" || name == "shift-jis") return 932;
  if (name == "euc-kr") return 949;
  if (auto n = NumberBehind(name, "iso-8859-")) {
    if (*n >= 1 && *n <= 9) return 28590 + *n;
    if (*n == 13 || *n == 15) return 28590 + *n;
    return std::nullopt;
  }
  for (std::string_view prefix : {"windows-", "x-cp", "cp"}) {
    if (auto n = NumberBehind(name, prefix)) return *n;
  }
  return std::nullopt;
}

// Whether text declared in `name` is taken as ANSI bytes as it is. US-ASCII counts as ANSI:
// 8-bit bytes in text declared ASCII are read as the device reads its own text.
bool IsAnsiCharset(std::string_view name, unsigned ansiCodePage) {
  if (name.empty() || name == "us-ascii" || name == "ascii") return true;
  return NamedCodePage(name) == ansiCodePage;
}

bool IsKoi8rOnWindows1251(std::string_view name, unsigned ansiCodePage) {
  return name == "koi8-r" && ansiCodePage == text::kCodePageWindows1251;
}

}  // namespace

std::string NormalizedCharsetName(std::string_view name) {
  if (name.size() > 40) return {};
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (IsAsciiAlnum(c)) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    } else if (c == '-' || c == '_' || c == '.' || c == ':') {
      out += c;
    } else {
      return {};
    }
  }
  return out;
}

std::string CharsetTextToAnsi(std::string_view bytes, std::string_view charset, unsigned ansiCodePage) {
  std::string name = NormalizedCharsetName(charset);
  if (IsKoi8rOnWindows1251(name, ansiCodePage)) {
    std::string converted(bytes);
    Koi8rToWindows1251(converted);
    return converted;
  }
  if (IsAnsiCharset(name, ansiCodePage)) return std::string(bytes);
  if (auto wide = text::CharsetToWide(bytes, name)) return text::WideToAnsi(*wide, ansiCodePage);
  return std::string(bytes);
}

std::u16string CharsetTextToWide(std::string_view bytes, std::string_view charset, unsigned ansiCodePage) {
  std::string name = NormalizedCharsetName(charset);
  if (IsKoi8rOnWindows1251(name, ansiCodePage)) {
    std::string converted(bytes);
    Koi8rToWindows1251(converted);
    return text::AnsiToWide(converted, ansiCodePage);
  }
  if (IsAnsiCharset(name, ansiCodePage)) return text::AnsiToWide(bytes, ansiCodePage);
  if (auto wide = text::CharsetToWide(bytes, name)) return std::move(*wide);
  return text::AnsiToWide(bytes, ansiCodePage);
}

}  // namespace msift::message
