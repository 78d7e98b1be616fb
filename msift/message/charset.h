#pragma once
// Conversion of message text from the charset it declares. A charset the system does not
// know, or none, means the device's ANSI code page; KOI8-R on a Windows-1251 device goes
// through the fixed letter table (Koi8rToWindows1251).
#include <string>
#include <string_view>

namespace msift::message {

// Bytes in `charset` as bytes in the ANSI code page (unchanged when the two are the same).
std::string CharsetTextToAnsi(std::string_view bytes, std::string_view charset, unsigned ansiCodePage);

// Bytes in `charset` as wide text.
std::u16string CharsetTextToWide(std::string_view bytes, std::string_view charset, unsigned ansiCodePage);

// A charset name in lower case; empty when it is none or holds characters no charset name
// has (the name comes from the message and is handed to iconv).
std::string NormalizedCharsetName(std::string_view name);

}  // namespace msift::message
