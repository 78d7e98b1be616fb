// Top-level windows of the suite's other processes on the same device, through the window
// directory: this process lists its own top-level windows there and answers requests for
// them; other processes' windows get proxy handles here.
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/machine/machine.h"
#include "platform/windir/windir.h"
#include "platform/text/text.h"
#include "platform/win/internal.h"
#include "platform/win/window.h"

namespace platform::win::detail {

namespace {

struct Remote {
  std::int64_t processId = 0;
  std::uint64_t handle = 0;
};

struct Proxies {
  std::mutex mutex;
  std::map<std::uintptr_t, Remote> byHandle;
  std::uintptr_t next = 0x70000000;
};

Proxies& P() {
  static Proxies* proxies = new Proxies;  // used by posting threads until the process ends
  return *proxies;
}

std::unique_ptr<shell::WindowDirectory>& DirectoryStore() {
  static std::unique_ptr<shell::WindowDirectory> directory;
  return directory;
}
std::atomic<shell::WindowDirectory*> directoryForThreads{nullptr};

// Only messages whose parameters are plain numbers may come from another process: a
// pointer from elsewhere would point into nothing here.
bool MayComeFromOutside(const shell::Request& r) {
  switch (r.message) {
    case WM_NULL:
    case WM_CLOSE:
    case WM_QUIT:
      return true;
    case WM_COMMAND:
      return r.lParam == 0;
    default:
      return false;
  }
}

bool Answer(const shell::Request& r) {
  bool ok = false;
  GuardQtCallback([&] {
    HWND h = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(r.handle));
    Window* w = FindLive(h);
    if (!w || !IsTopLevel(*w)) return;
    switch (r.kind) {
      case shell::Request::Kind::Exists:
        ok = true;
        break;
      case shell::Request::Kind::Foreground:
        ok = SetForegroundWindow(h) != FALSE;
        break;
      case shell::Request::Kind::Post:
        if (!MayComeFromOutside(r)) return;
        ok = PostMessageW(h, r.message, static_cast<WPARAM>(r.wParam), static_cast<LPARAM>(r.lParam)) != FALSE;
        break;
    }
  });
  return ok;
}

// The directory of the device this process runs on; made when the first top-level window is
// listed. Null when the device's folder cannot be used.
shell::WindowDirectory* Directory() {
  static bool tried = false;
  if (!tried && OnUiThread()) {
    tried = true;
    try {
      auto folder = machine::Machine::Device().Root() / "windows";
      auto directory = std::make_unique<shell::WindowDirectory>(folder, static_cast<std::int64_t>(::getpid()));
      if (directory->Serve({Answer})) {
        // Requests are answered here on the user-interface thread, from Qt's event loop.
        // The notifier lives as long as the process, like the directory.
        auto* notifier = new QSocketNotifier(directory->ServingSocket(), QSocketNotifier::Read);
        shell::WindowDirectory* serving = directory.get();
        QObject::connect(notifier, &QSocketNotifier::activated, [serving] { serving->AnswerWaiting(); });
        directoryForThreads = directory.get();
        DirectoryStore() = std::move(directory);
      }
    } catch (const std::exception&) {
      DirectoryStore().reset();  // no device folder: windows stay private to this process
    }
  }
  return DirectoryStore().get();
}

void Republish() {
  shell::WindowDirectory* directory = Directory();
  if (!directory) return;
  std::vector<shell::ListedWindow> windows;
  for (Window* w : AllWindows()) {
    if (!IsTopLevel(*w) || w->destroying) continue;
    windows.push_back(shell::ListedWindow{static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(w->handle)),
                                          w->cls->name, w->text});
  }
  directory->Publish(windows);
}

bool FindProxy(HWND hwnd, Remote* remote) {
  std::lock_guard<std::mutex> lock(P().mutex);
  auto it = P().byHandle.find(reinterpret_cast<std::uintptr_t>(hwnd) & ~std::uintptr_t{3});
  if (it == P().byHandle.end()) return false;
  *remote = it->second;
  return true;
}

HWND ProxyFor(const Remote& remote) {
  std::lock_guard<std::mutex> lock(P().mutex);
  for (const auto& [h, r] : P().byHandle) {
    if (r.processId == remote.processId && r.handle == remote.handle) return reinterpret_cast<HWND>(h);
  }
  std::uintptr_t h = P().next;
  P().next += 4;
  P().byHandle[h] = remote;
  return reinterpret_cast<HWND>(h);
}

bool Ask(HWND hwnd, shell::Request request) {
  Remote remote;
  shell::WindowDirectory* directory = directoryForThreads.load();
  if (!directory || !FindProxy(hwnd, &remote)) return false;
  request.handle = remote.handle;
  return directory->Ask(remote.processId, request);
}

}  // namespace

void PublishTopLevel(const Window&) {
  if (OnUiThread()) Republish();
}

void WithdrawTopLevel(HWND) {
  if (OnUiThread()) Republish();
}

bool IsRemote(HWND hwnd) {
  Remote remote;
  return hwnd && FindProxy(hwnd, &remote);
}

HWND FindRemoteWindow(std::u16string_view* className, std::u16string_view* title) {
  shell::WindowDirectory* directory = Directory();
  if (!directory) return nullptr;
  for (const auto& found : directory->OtherWindows()) {
    if (className && !text::EqualsIgnoreCase(found.window.className, *className)) continue;
    if (title && found.window.title != *title) continue;
    return ProxyFor(Remote{found.processId, found.window.handle});
  }
  return nullptr;
}

bool PostRemote(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  shell::Request r;
  r.kind = shell::Request::Kind::Post;
  r.message = message;
  r.wParam = wParam;
  r.lParam = lParam;
  return Ask(hwnd, r);
}

bool ForegroundRemote(HWND hwnd) {
  shell::Request r;
  r.kind = shell::Request::Kind::Foreground;
  return Ask(hwnd, r);
}

bool RemoteExists(HWND hwnd) {
  shell::Request r;
  r.kind = shell::Request::Kind::Exists;
  return Ask(hwnd, r);
}

}  // namespace platform::win::detail
