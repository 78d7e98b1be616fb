/*
 * Implements the script's window commands on the desktop machine through its window directory.
 * Find walks the directory's listed windows and returns the first one whose class matches without
 * regard to case and whose title matches exactly; an empty class or title accepts any. Exists
 * reports whether Find matched. Close posts WM_CLOSE, or WM_QUIT when asked, to the window's
 * owning process through the same directory.
 */
#include "setup/engine/desktop_windows.h"

#include <unistd.h>

#include "platform/text/text.h"

namespace setup::engine {

namespace {
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_QUIT = 0x0012;
}  // namespace

// The directory is opened with this process's id, so this process is known there by that id.
DesktopWindows::DesktopWindows(const std::filesystem::path& folder)
    : directory_(folder, static_cast<std::int64_t>(::getpid())) {}

std::optional<platform::shell::WindowDirectory::Found> DesktopWindows::Find(const std::u16string& className,
                                                                            const std::u16string& title) {
  // The first match in the directory's order wins: with both texts empty, the first window listed
  // is taken.
  for (auto& found : directory_.OtherWindows()) {
    if (!className.empty() && !platform::text::EqualsIgnoreCase(found.window.className, className)) continue;
    if (!title.empty() && found.window.title != title) continue;
    return found;
  }
  return std::nullopt;
}

bool DesktopWindows::Exists(const std::u16string& className, const std::u16string& title) {
  return Find(className, title).has_value();
}

bool DesktopWindows::Close(const std::u16string& className, const std::u16string& title, bool quit) {
  auto found = Find(className, title);
  if (!found) return false;
  platform::shell::Request request;
  request.kind = platform::shell::Request::Kind::Post;
  request.handle = found->window.handle;
  // These are the standard Windows message numbers: CLOSE WINDOW asks the window to close, and
  // quit posts WM_QUIT to end the owner's message loop.
  request.message = quit ? WM_QUIT : WM_CLOSE;
  // The result is whatever Ask reports for the posted request; no matching window already gave
  // false above.
  return directory_.Ask(found->processId, request);
}

}  // namespace setup::engine
