#pragma once
// The rules for property values: which properties the store works out itself, which type a
// tag takes, how text is given back, and how a value reads as the bytes of a stream.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/mapi/mapi.h"

namespace platform::mapi::detail {

using PropMap = std::map<PropTag, PropData>;

// True for the properties the store works out itself; they cannot be set.
bool IsComputed(PropTag tag);
// True when a value's type is the type its tag names.
bool TypeMatches(PropTag tag, const PropData& value);
// A PT_UNICODE value as a property gives it: up to its first NUL (stream writes may leave NULs).
PropData AsGiven(PropTag tag, const PropData& value);

// Fails unless a caller may set the value: of its tag's type, not worked out by the store.
void CheckSettable(const SPropValue& value);

// A missing property as a row or GetProps gives it: the tag with PT_ERROR.
SPropValue ErrorValue(PropTag tag, HRESULT code = MAPI_E_NOT_FOUND);

// The values of the asked-for tags, in order; a missing one is an error value, and the call
// then answers MAPI_W_ERRORS_RETURNED.
template <class Lookup>
HRESULT ValuesOf(const std::vector<PropTag>& tags, Lookup&& lookup, std::vector<SPropValue>& values) {
  values.clear();
  HRESULT hr = S_OK;
  for (PropTag tag : tags) {
    std::optional<PropData> value = lookup(tag);
    if (value) {
      values.push_back(SPropValue{tag, std::move(*value)});
    } else {
      values.push_back(ErrorValue(tag));
      hr = MAPI_W_ERRORS_RETURNED;
    }
  }
  return hr;
}

// A value as the bytes of its stream (PT_UNICODE as UTF-16LE) and back.
std::string StreamBytes(const PropData& value);
PropData FromStreamBytes(PropTag tag, const std::string& bytes);

}  // namespace platform::mapi::detail
