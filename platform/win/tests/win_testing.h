/*
 * Test support for the window module. Recorder registers one window class, once per process, whose
 * procedure appends every message to the log of whichever Recorder was constructed last. Its flags
 * and answer shape the replies to WM_CREATE, WM_COMMAND and WM_APP + 1, and its destructor
 * destroys the windows it created that still exist. Because only one recorder is active, a newer
 * one also receives the messages of an older one's windows. WinTest empties the queue after each
 * test, and SaveShot writes a screenshot to the scratch folder and copies it to the named folder
 * when the variable is set.
 */
#pragma once
// Helpers for the window module's tests: a window class that records every message, and a
// fixture that leaves no window or message behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "platform/win/win.h"

namespace platform::win::testing {

// Records the messages of the windows it creates; one recorder is active at a time.
class Recorder {
 public:
  static constexpr const char16_t* kClass = u"RecorderClass";

  struct Entry {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };

  std::vector<Entry> log;
  bool refuseCreate = false;
  bool throwOnCommand = false;
  LRESULT answer = 0;  // returned for WM_APP + 1
  // Each WM_CREATE overwrites this, so it holds the param of the latest creation.
  std::intptr_t createParam = 0;

  Recorder() {
    Active() = this;
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc;
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = kClass;
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(4 /* BLACK_BRUSH */));
      registered = RegisterClassW(&wc) != 0;
    }
  }
  ~Recorder() {
    for (HWND h : created_) {
      if (IsWindow(h)) DestroyWindow(h);
    }
    Active() = nullptr;
  }

  HWND CreateTop(const char16_t* title, int x, int y, int w, int h, std::intptr_t param = 0) {
    HWND hwnd = CreateWindowExW(0, kClass, title, 0, x, y, w, h, nullptr, nullptr, nullptr,
                                reinterpret_cast<void*>(param));
    // This is taken after CreateWindowExW returns, so log entries below this index are the ones
    // delivered during the call. It is set even when creation fails.
    createdAt_ = log.size();
    if (hwnd) created_.push_back(hwnd);
    return hwnd;
  }
  HWND CreateChild(HWND parent, int id, int x, int y, int w, int h) {
    HWND hwnd = CreateWindowExW(0, kClass, u"", WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                                reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, nullptr);
    if (hwnd) created_.push_back(hwnd);
    return hwnd;
  }

  std::vector<UINT> MessagesUntilCreated() const {
    std::vector<UINT> out;
    for (std::size_t i = 0; i < createdAt_ && i < log.size(); ++i) out.push_back(log[i].message);
    return out;
  }
  int Count(UINT message) const {
    int n = 0;
    for (const auto& e : log) n += e.message == message ? 1 : 0;
    return n;
  }
  Entry Last(UINT message) const {
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      if (it->message == message) return *it;
    }
    // A zeroed entry, with a null window and message 0, means the message was never logged.
    return Entry{nullptr, 0, 0, 0};
  }

 private:
  static Recorder*& Active() {
    static Recorder* active = nullptr;
    return active;
  }
  // Logging comes before the switch, so a refused creation and a throwing WM_COMMAND are still
  // recorded. With no active recorder, messages go to the default procedure without being logged.
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Recorder* r = Active();
    if (!r) return DefWindowProcW(hwnd, message, wParam, lParam);
    r->log.push_back(Entry{hwnd, message, wParam, lParam});
    switch (message) {
      case WM_CREATE:
        r->createParam = reinterpret_cast<std::intptr_t>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // Returning -1 makes the creation fail, and CreateWindowExW then returns null.
        return r->refuseCreate ? -1 : 0;
      case WM_COMMAND:
        // The exception leaves the procedure through whatever delivered the message, and the
        // window tests expect it to come out of GetMessageW.
        if (r->throwOnCommand) throw std::runtime_error("command refused");
        return 0;
      case WM_APP + 1:
        return r->answer;
      default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  }
  std::vector<HWND> created_;
  std::size_t createdAt_ = 0;
};

// Leaves an empty queue behind (a pending quit included).
class WinTest : public ::testing::Test {
 protected:
  void TearDown() override {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Nothing is dispatched here, so an invalid window would keep yielding WM_PAINT. Validating
      // it lets the loop end.
      if (msg.message == WM_PAINT) ValidateRect(msg.hwnd, nullptr);
    }
  }
};

// Saves a screenshot into the scratch folder and, when CESUITE_SCREENSHOTS names a folder,
// there too. Returns the scratch copy's path.
inline std::string SaveShot(const std::string& name, HWND window = nullptr) {
  // The copy overwrites an existing file, and an empty CESUITE_SCREENSHOTS value is treated as
  // unset.
  std::filesystem::path scratch = platform::testing::ScratchDir() / (name + ".png");
  bool ok = window ? SaveWindowShot(window, scratch.string()) : SaveScreenshot(scratch.string());
  EXPECT_TRUE(ok) << scratch;
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(scratch, std::filesystem::path(dir) / (name + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  return scratch.string();
}

}  // namespace platform::win::testing
