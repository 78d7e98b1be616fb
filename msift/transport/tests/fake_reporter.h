/*
 * A Reporter that records everything it is given so tests can compare it afterwards. Log text and
 * message boxes are converted to UTF-8, progress calls are kept as (number, event) pairs, and one
 * mutex guards all three lists. The getters return copies, so a test can read while a channel
 * thread is still reporting.
 */
#pragma once
// A Reporter that keeps what it is given, for tests of channels and sessions.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "msift/transport/channel.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace msift::transport::testing {

class FakeReporter : public Reporter {
 public:
  void AppendLog(std::u16string_view text) override {
    std::lock_guard lock(mutex_);
    log_.push_back(platform::text::WideToUtf8(text));
  }
  void Progress(std::uint32_t number, std::uint32_t event) override {
    std::lock_guard lock(mutex_);
    progress_.emplace_back(number, event);
  }
  // Each box is stored as caption, a tab, then the text; the answer is the default for the given
  // style, so no one has to click.
  int ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned style) override {
    std::lock_guard lock(mutex_);
    boxes_.push_back(platform::text::WideToUtf8(caption) + "\t" + platform::text::WideToUtf8(text));
    return platform::ui::DefaultAnswer(style);
  }

  std::vector<std::string> Log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // Searches a copy from Log(), so the lock is held only while copying and not during the
  // comparison.
  bool Logged(const std::string& line) const {
    for (const auto& l : Log())
      if (l == line) return true;
    return false;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ProgressEvents() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  std::vector<std::string> Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  // Empties all three records at once, for tests that reuse one reporter across several channels.
  void Clear() {
    std::lock_guard lock(mutex_);
    log_.clear();
    progress_.clear();
    boxes_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress_;
  std::vector<std::string> boxes_;
};

}  // namespace msift::transport::testing
