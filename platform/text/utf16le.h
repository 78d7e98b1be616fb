#pragma once
// UTF-16LE bytes, as files, registry values and message stores keep wide text.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// Each code unit low byte first; NULs and lone surrogates are kept as they are.
std::string ToUtf16Le(std::u16string_view text);
void AppendUtf16Le(std::string& out, std::u16string_view text);
void AppendUtf16Le(std::vector<std::uint8_t>& out, std::u16string_view text);

// Whole code units; an odd last byte is ignored (callers that must refuse it check the size
// themselves). NULs are kept: a caller that reads a NUL-terminated value cuts at the first.
std::u16string FromUtf16Le(std::span<const std::uint8_t> bytes);
std::u16string FromUtf16Le(std::string_view bytes);

}  // namespace platform::text
