// Property values and the rules they follow.
#include "platform/mapi/properties.h"

#include "platform/mapi/failure.h"
#include "platform/text/text.h"
#include "platform/text/utf16le.h"

namespace platform::mapi {

// --- values ---

SPropValue PropLong(PropTag tag, std::uint32_t value) { return SPropValue{tag, value}; }
SPropValue PropBoolean(PropTag tag, bool value) { return SPropValue{tag, value}; }
// Builds the FileTime alternative explicitly with in_place_type instead of letting the variant
// pick an alternative from the argument's type.
SPropValue PropSysTime(PropTag tag, FileTime value) { return SPropValue{tag, PropData(std::in_place_type<FileTime>, value)}; }
SPropValue PropUnicode(PropTag tag, std::u16string value) { return SPropValue{tag, std::move(value)}; }
SPropValue PropString8(PropTag tag, std::string value) { return SPropValue{tag, std::move(value)}; }
SPropValue PropBinary(PropTag tag, Binary value) { return SPropValue{tag, std::move(value)}; }

// Returns the first entry whose tag matches exactly and that is not an error value, or nullptr
// when there is none. The pointer points into the vector and is only good while that vector is
// left unchanged.
const SPropValue* FindProp(const std::vector<SPropValue>& values, PropTag tag) {
  for (const auto& value : values) {
    if (value.ulPropTag == tag && !value.IsError()) return &value;
  }
  return nullptr;
}

namespace detail {

bool IsComputed(PropTag tag) {
  switch (tag) {
    case PR_ENTRYID:
    case PR_PARENT_ENTRYID:
    case PR_HASATTACH:
    case PR_ROWID:
    case PR_ATTACH_NUM:
    case PR_IPM_SUBTREE_ENTRYID:
    case PR_IPM_OUTBOX_ENTRYID:
    case PR_IPM_WASTEBASKET_ENTRYID:
    case PR_IPM_SENTMAIL_ENTRYID:
    case PR_CONTENT_COUNT:
    case PR_SUBFOLDERS: return true;
    default: return false;
  }
}

// PT_ERROR and any type not listed here fall to the default and count as a mismatch, so
// CheckSettable rejects them.
bool TypeMatches(PropTag tag, const PropData& value) {
  switch (PROP_TYPE(tag)) {
    case PT_LONG: return std::holds_alternative<std::uint32_t>(value);
    case PT_BOOLEAN: return std::holds_alternative<bool>(value);
    case PT_SYSTIME: return std::holds_alternative<FileTime>(value);
    case PT_UNICODE: return std::holds_alternative<std::u16string>(value);
    case PT_STRING8: return std::holds_alternative<std::string>(value);
    case PT_BINARY: return std::holds_alternative<Binary>(value);
    default: return false;
  }
}

// Only cuts text at its first NUL, so u"ab\0c" under a PT_UNICODE tag comes back as u"ab". Text
// with no NUL, other types, and a value whose alternative differs from its tag's type are all
// returned unchanged.
PropData AsGiven(PropTag tag, const PropData& value) {
  if (PROP_TYPE(tag) == PT_UNICODE) {
    if (const auto* text = std::get_if<std::u16string>(&value)) {
      auto nul = text->find(u'\0');
      if (nul != std::u16string::npos) return PropData(text->substr(0, nul));
    }
  } else if (PROP_TYPE(tag) == PT_STRING8) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      auto nul = text->find('\0');
      if (nul != std::string::npos) return PropData(text->substr(0, nul));
    }
  }
  return value;
}

SPropValue ErrorValue(PropTag tag, HRESULT code) {
  // Keeps the property id of the tag and replaces only its type with PT_ERROR, so the caller can
  // still tell which asked-for property is missing.
  return SPropValue{CHANGE_PROP_TYPE(tag, PT_ERROR), PropError{code}};
}

// The value a caller may set: of its tag's type, not worked out by the store.
void CheckSettable(const SPropValue& value) {
  // The computed check runs first, so a computed tag with a value of the wrong type fails with
  // MAPI_E_COMPUTED, not MAPI_E_INVALID_PARAMETER.
  if (detail::IsComputed(value.ulPropTag)) {
    throw Failure(MAPI_E_COMPUTED, PropTagName(value.ulPropTag) + " is worked out by the store and cannot be set");
  }
  if (!detail::TypeMatches(value.ulPropTag, value.value)) {
    throw Failure(MAPI_E_INVALID_PARAMETER, "the value of " + PropTagName(value.ulPropTag) + " is not of its type");
  }
}

// Only the three text and binary alternatives have stream bytes. Long, boolean, time and error
// values give an empty string.
std::string StreamBytes(const PropData& value) {
  if (const auto* wide = std::get_if<std::u16string>(&value)) return text::ToUtf16Le(*wide);
  if (const auto* bytes = std::get_if<std::string>(&value)) return *bytes;
  if (const auto* binary = std::get_if<Binary>(&value)) return std::string(binary->begin(), binary->end());
  return {};
}

// Every type other than PT_UNICODE and PT_STRING8 is read back as Binary, PT_LONG included, so
// StreamBytes followed by this round-trips only for the text and binary types.
PropData FromStreamBytes(PropTag tag, const std::string& bytes) {
  switch (PROP_TYPE(tag)) {
    case PT_UNICODE: return text::FromUtf16Le(bytes);
    case PT_STRING8: return bytes;
    default: return Binary(bytes.begin(), bytes.end());
  }
}

}  // namespace detail

}  // namespace platform::mapi
