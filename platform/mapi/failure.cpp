// Result codes and the text of the last failure of each thread.
#include "platform/mapi/failure.h"

#include <new>

#include "platform/sqlite/sqlite.h"
#include "platform/text/hex.h"
#include "platform/text/text.h"

namespace platform::mapi {

namespace {

// Kept per thread, so a failure on one thread never replaces the text another thread reads with
// LastErrorText.
thread_local std::string lastErrorText;

}  // namespace

namespace detail {

std::string HexCode(std::uint32_t value) { return "0x" + text::HexNumber(value, 8, true); }

void CheckFlags(std::uint32_t flags, std::uint32_t allowed) {
  // Only the refused bits are named: flags 0x11 with allowed 0x01 reports "unknown flags
  // 0x00000010".
  if (flags & ~allowed) throw Failure(MAPI_E_UNKNOWN_FLAGS, "unknown flags " + HexCode(flags & ~allowed));
}

void SetLastErrorText(std::string text) { lastErrorText = std::move(text); }

// Rethrowing recovers the exception's type. Handlers are tried in order, so Failure, a
// runtime_error, must come before std::exception, and sqlite::Busy before sqlite::Error.
HRESULT ResultOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Failure& failure) {
    SetLastErrorText(failure.what());
    return failure.Code();
  } catch (const sqlite::Busy& e) {
    SetLastErrorText(e.what());
    return MAPI_E_BUSY;
  } catch (const sqlite::Error& e) {
    SetLastErrorText(e.what());
    return MAPI_E_DISK_ERROR;
  } catch (const std::bad_alloc&) {
    SetLastErrorText("not enough memory");
    return MAPI_E_NOT_ENOUGH_MEMORY;
  } catch (const std::exception& e) {
    SetLastErrorText(e.what());
    return MAPI_E_CALL_FAILED;
  } catch (...) {
    SetLastErrorText("unknown failure");
    return MAPI_E_CALL_FAILED;
  }
}

}  // namespace detail

// Returns a copy, so the text stays the same after a later call on this thread replaces it.
std::string LastErrorText() { return lastErrorText; }

}  // namespace platform::mapi
