#pragma once
// Text conversion between a machine's ANSI code page and UTF-16.
//
// Wide strings are std::u16string (UTF-16 code units, as the programs' design expects).
// Conversions never fail and never cut a string short: bytes that do not decode become
// U+FFFD, and characters that the target code page cannot hold become '?', as the
// system's own conversion does with its default character.
#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

inline constexpr unsigned kCodePageUtf8 = 65001;
inline constexpr unsigned kCodePageWindows1252 = 1252;
inline constexpr unsigned kCodePageWindows1251 = 1251;
inline constexpr char16_t kReplacementChar = 0xFFFD;

// The iconv name of a Windows code page number, or nothing when the code page is unknown.
std::optional<std::string> CodePageCharset(unsigned codePage);
bool IsKnownCodePage(unsigned codePage);

// Code page text to UTF-16 and back. An unknown code page is treated as UTF-8.
std::u16string AnsiToWide(std::string_view bytes, unsigned codePage);
std::string WideToAnsi(std::u16string_view text, unsigned codePage);

std::u16string Utf8ToWide(std::string_view bytes);
std::string WideToUtf8(std::u16string_view text);

// Text in a charset named as MIME and iconv name them ("utf-8", "ISO-8859-1", "koi8-r").
// Nothing when iconv does not know the charset.
std::optional<std::u16string> CharsetToWide(std::string_view bytes, std::string_view charset);
std::optional<std::string> WideToCharset(std::u16string_view text, std::string_view charset);

// Lower-casing of UTF-16 text by the Unicode simple case mapping. Characters outside the
// basic plane (surrogate pairs) are left as they are.
char16_t ToLower(char16_t c);
std::u16string ToLower(std::u16string_view text);
char16_t ToUpper(char16_t c);
std::u16string ToUpper(std::u16string_view text);

// Ordinal comparison that ignores case, as the system compares names.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);

// ASCII-only text to UTF-16 (for literals and protocol keywords).
std::u16string AsciiToWide(std::string_view ascii);

}  // namespace platform::text
