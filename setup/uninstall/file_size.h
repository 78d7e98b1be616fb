#pragma once
// FormatFileSize: a byte count as the file prompt and the list control show it.
#include <cstdint>
#include <string>

namespace setup::uninstall {

// Below 1024 in bytes ("1023 bytes"); otherwise divided by 1024 into KB, and again while it
// stays at or above 1024, up to GB, with at most two decimals after `decimalSeparator`
// (trailing zeros dropped: "1.5 KB", "2 MB").
std::u16string FormatFileSize(std::uint64_t size, char16_t decimalSeparator = u'.');

}  // namespace setup::uninstall
