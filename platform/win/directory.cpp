// Top-level windows of the suite's other processes. (Filled in by the window directory.)
#include "platform/win/internal.h"

namespace platform::win::detail {

void PublishTopLevel(const Window&) {}
void WithdrawTopLevel(HWND) {}
bool IsRemote(HWND) { return false; }
HWND FindRemoteWindow(std::u16string_view*, std::u16string_view*) { return nullptr; }
bool PostRemote(HWND, UINT, WPARAM, LPARAM) { return false; }
bool ForegroundRemote(HWND) { return false; }
bool RemoteExists(HWND) { return false; }

}  // namespace platform::win::detail
