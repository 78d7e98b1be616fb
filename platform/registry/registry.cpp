// Root key names and the helpers that build and read value data.
#include "platform/registry/registry.h"

#include "platform/text/text.h"
#include "platform/text/utf16le.h"

namespace platform::registry {

namespace {

// Pairs each root with the name written in exports and its short form.
struct RootNames {
  Root root;
  const char16_t* longName;
  const char16_t* shortName;
};

// Both lookups below scan this table in order, and each root appears in it once.
constexpr RootNames kRootNames[] = {
    {Root::ClassesRoot, u"HKEY_CLASSES_ROOT", u"HKCR"},
    {Root::CurrentUser, u"HKEY_CURRENT_USER", u"HKCU"},
    {Root::LocalMachine, u"HKEY_LOCAL_MACHINE", u"HKLM"},
    {Root::Users, u"HKEY_USERS", u"HKU"},
};

}  // namespace

std::optional<std::string> KeyPathProblem(std::u16string_view key) {
  std::size_t depth = 0;
  for (std::size_t start = 0; start <= key.size();) {
    std::size_t end = key.find(u'\\', start);
    if (end == std::u16string_view::npos) end = key.size();
    const std::u16string_view part = key.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part.size() > kMaxKeyNameLength) {
      return "a key name of " + std::to_string(part.size()) + " characters is longer than " +
             std::to_string(kMaxKeyNameLength);
    }
    if (part.find(u'\0') != std::u16string_view::npos) return "a key name holds a NUL character";
    // Only nonempty parts are counted, so 512 levels pass and a 513th fails.
    if (++depth > kMaxKeyDepth) return "the key path is deeper than " + std::to_string(kMaxKeyDepth) + " levels";
  }
  return std::nullopt;
}

// An empty name, the default value, passes.
std::optional<std::string> ValueNameProblem(std::u16string_view name) {
  if (name.size() > kMaxValueNameLength) {
    return "a value name of " + std::to_string(name.size()) + " characters is longer than " +
           std::to_string(kMaxValueNameLength);
  }
  if (name.find(u'\0') != std::u16string_view::npos) return "the value name holds a NUL character";
  return std::nullopt;
}

std::optional<Root> ParseRootName(std::u16string_view name) {
  for (const auto& names : kRootNames) {
    // Case is ignored, so hklm and HKEY_Local_Machine both give LocalMachine.
    if (text::EqualsIgnoreCase(name, names.longName) || text::EqualsIgnoreCase(name, names.shortName)) {
      return names.root;
    }
  }
  return std::nullopt;
}

std::u16string RootName(Root root) {
  for (const auto& names : kRootNames) {
    if (names.root == root) return names.longName;
  }
  // A root that is not in the table gives an empty name.
  return {};
}

Value WideString(std::u16string name, std::u16string_view text, std::uint32_t type) {
  Value value{std::move(name), type, {}};
  // Two bytes for each UTF-16 unit plus two for the terminating NUL; text d gives 64 00 00 00.
  value.data.reserve(text.size() * 2 + 2);
  text::AppendUtf16Le(value.data, text);
  // The explicit length of 1 is needed, because a view built from the literal alone would stop at
  // its NUL and be empty.
  text::AppendUtf16Le(value.data, std::u16string_view(u"\0", 1));
  return value;
}

Value AnsiString(std::u16string name, std::string_view bytes, std::uint32_t type) {
  Value value{std::move(name), type, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
  // One zero byte ends single-byte text, so hi gives 68 69 00.
  value.data.push_back(0);
  return value;
}

Value Dword(std::u16string name, std::uint32_t number) {
  // Stored little-endian: 42 gives 2a 00 00 00.
  return Value{std::move(name), REG_DWORD,
               {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

std::u16string DataAsWideString(const std::vector<std::uint8_t>& data) {
  std::u16string wide = text::FromUtf16Le(data);
  // Everything after the first NUL is dropped, including the later strings of REG_MULTI_SZ data.
  if (auto end = wide.find(u'\0'); end != std::u16string::npos) wide.resize(end);
  return wide;
}

std::optional<std::uint32_t> DataAsDword(const Value& value) {
  // Any other size gives nothing, so callers fall back to the raw bytes.
  if (value.type != REG_DWORD || value.data.size() != 4) return std::nullopt;
  return static_cast<std::uint32_t>(value.data[0]) | static_cast<std::uint32_t>(value.data[1]) << 8 |
         static_cast<std::uint32_t>(value.data[2]) << 16 | static_cast<std::uint32_t>(value.data[3]) << 24;
}

}  // namespace platform::registry
