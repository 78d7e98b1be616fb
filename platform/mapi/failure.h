#pragma once
// Failures inside the message store. The objects' code throws Failure (or lets a database
// error through); Guard turns it into the call's result code and keeps its text for
// LastErrorText, so no call of the API throws.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/mapi/mapi.h"

namespace platform::mapi::detail {

// A call that fails with a result code and a text for LastErrorText.
class Failure : public std::runtime_error {
 public:
  Failure(HRESULT code, const std::string& text) : std::runtime_error(text), code_(code) {}
  HRESULT Code() const { return code_; }

 private:
  HRESULT code_;
};

// A result code or property tag as the system writes it ("0x8004010F").
std::string HexCode(std::uint32_t value);

// Fails with MAPI_E_UNKNOWN_FLAGS when `flags` has a bit outside `allowed`.
void CheckFlags(std::uint32_t flags, std::uint32_t allowed);

void SetLastErrorText(std::string text);
// The result code of a failure, its text kept for LastErrorText.
HRESULT ResultOf(const std::exception_ptr& error);

// Runs a call: turns failures into its result code and keeps their text for LastErrorText.
template <class Body>
HRESULT Guard(Body&& body) {
  try {
    HRESULT hr = body();
    if (SUCCEEDED(hr)) SetLastErrorText({});
    return hr;
  } catch (...) {
    return ResultOf(std::current_exception());
  }
}

}  // namespace platform::mapi::detail
