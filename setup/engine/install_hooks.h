#pragma once
// The install engine as the wizard driver starts it: wizard command 23 ("install"), or at
// once when the package has no pages. The driver owns the engine from then to the end of
// the run and asks it about its state when the user wants to close.
#include <memory>
#include <string>

namespace setup::engine {

// Where the engine reports while it runs: the wizard's "INSTALL" page, or the copying
// window when the package has no such page.
class InstallProgress {
 public:
  virtual ~InstallProgress() = default;
  // Brings up the page or window (after the disk space check).
  virtual void Show() = 0;
  virtual void SetStatus(const std::u16string& text) = 0;  // what the engine is doing
  virtual void SetDetail(const std::u16string& text) = 0;  // the file at hand
  virtual void SetPosition(int percent) = 0;               // 0..100
  // Lets the windows handle their events between steps (and the user press Cancel).
  virtual void ProcessEvents() = 0;
};

class InstallEngine {
 public:
  virtual ~InstallEngine() = default;
  // Runs the install sequence; false when it stopped before its end (a script veto, a
  // failure, or a cancel).
  virtual bool Install(InstallProgress& progress) = 0;
  virtual bool Running() const = 0;
  virtual bool Cancelled() const = 0;
  // The user confirmed closing while the engine runs: stop at the next step and cancel a
  // running archive restore.
  virtual void Cancel() = 0;
};

}  // namespace setup::engine
