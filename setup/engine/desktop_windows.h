#pragma once
// WINDOW EXISTS and CLOSE WINDOW on the desktop: top-level windows that the suite's programs
// running on the desktop machine list in its window directory (the folder "windows" of the
// machine), found by class name (without regard to case) and title (exactly); an empty class
// or title matches any.
#include <filesystem>

#include "platform/windir/windir.h"
#include "setup/engine/script_hooks.h"

namespace setup::engine {

class DesktopWindows : public WindowCommands {
 public:
  // The window directory at `folder`; this process is known there by its id.
  explicit DesktopWindows(const std::filesystem::path& folder);

  bool Exists(const std::u16string& className, const std::u16string& title) override;
  bool Close(const std::u16string& className, const std::u16string& title, bool quit) override;

 private:
  std::optional<platform::shell::WindowDirectory::Found> Find(const std::u16string& className,
                                                              const std::u16string& title);
  platform::shell::WindowDirectory directory_;
};

}  // namespace setup::engine
