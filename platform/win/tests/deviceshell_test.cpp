// The device shell's calls (full-screen dialogs with the done button, soft-key bars and their
// menus, activation, screen turns) and the device registry calls.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>

#include "platform/machine/machine.h"
#include "platform/testing/testing.h"
#include "platform/win/tests/win_testing.h"
#include "platform/win/win.h"

using namespace platform::win;
using platform::win::testing::Recorder;
using platform::win::testing::WinTest;

namespace {

class DeviceShellTest : public WinTest {};

// Press and release at one screen point through InjectMouse, so the tap goes through the same
// routing as a real pointer.
void TapAt(int x, int y) {
  InjectMouse(WM_LBUTTONDOWN, x, y);
  InjectMouse(WM_LBUTTONUP, x, y);
}

// A dialog set up as brindle's dialogs are: done button, full screen, input panel down,
// empty menu bar.
struct ShellDialog {
  // Static so Proc, a plain function pointer, can record results and read the steps of each run.
  static inline HWND bar = nullptr;
  static inline RECT rect{};
  static inline int sizes = 0;
  static inline std::vector<std::function<void(HWND)>> steps;
  // WM_INITDIALOG posts WM_APP, so the steps run only once the dialog's loop is running. IDOK ends
  // the dialog with 1 and WM_CLOSE with 16, which tell the test which task bar button was tapped.
  static INT_PTR Proc(HWND h, UINT m, WPARAM w, LPARAM) {
    switch (m) {
      case WM_INITDIALOG: {
        SHINITDLGINFO info;
        info.dwMask = SHIDIM_FLAGS;
        info.hDlg = h;
        info.dwFlags = 0x2D;
        EXPECT_TRUE(SHInitDialog(&info));
        PostMessageW(h, WM_APP, 0, 0);
        return TRUE;
      }
      // Counting shows the dialog was resized, while returning FALSE leaves the default handling
      // in place.
      case WM_SIZE:
        ++sizes;
        return FALSE;
      case WM_APP: {
        GetWindowRect(h, &rect);
        bar = FindWindowW(u"SoftKeyBar", nullptr);
        // The steps are copied first, so a step that changes ShellDialog::steps cannot disturb
        // this loop.
        auto todo = steps;
        for (auto& step : todo) step(h);
        return TRUE;
      }
      case WM_COMMAND:
        if (LOWORD(w) == IDOK) EndDialog(h, 1);
        return TRUE;
      case WM_CLOSE:
        EndDialog(h, 16);
        return TRUE;
      default:
        return FALSE;
    }
  }
  // Loads dialog template 200 from the test program's resources and runs it modally, returning
  // whatever EndDialog was given.
  static INT_PTR Run() {
    HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(200), RT_DIALOG);
    auto* t = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(nullptr, r)));
    return DialogBoxIndirectParamW(nullptr, t, nullptr, Proc, 0);
  }
};

TEST_F(DeviceShellTest, ShellDialogsFillTheScreenAndCloseByTheTaskBar) {
  // The expected rectangle: a shell dialog should fill the work area below the task bar.
  RECT area = WorkArea();
  ShellDialog::steps = {[](HWND) {
                          DispatchPending();
                          platform::win::testing::SaveShot("shell-dialog");
                          RECT b;
                          GetWindowRect(FindWindowW(u"SoftKeyBar", nullptr), &b);
                          EXPECT_EQ(WindowFromPoint(POINT{b.left + 5, b.top + 5}), FindWindowW(u"SoftKeyBar", nullptr));  // on top
                        },
                        [](HWND) { TapAt(ScreenWidth() - 2 * kTaskBarHeight + 8, kTaskBarHeight / 2); }};  // "ok"
  ShellDialog::sizes = 0;
  EXPECT_EQ(ShellDialog::Run(), 1);
  EXPECT_EQ(ShellDialog::rect.left, area.left);
  EXPECT_EQ(ShellDialog::rect.top, area.top);
  EXPECT_EQ(ShellDialog::rect.right, area.right);
  EXPECT_EQ(ShellDialog::rect.bottom, area.bottom);
  EXPECT_GE(ShellDialog::sizes, 1);
  ASSERT_NE(ShellDialog::bar, nullptr);  // the empty menu bar, gone with its dialog
  EXPECT_FALSE(IsWindow(ShellDialog::bar));

  // W - H/2 is the middle of the close box, which spans W - H to W.
  ShellDialog::steps = {[](HWND) { TapAt(ScreenWidth() - kTaskBarHeight / 2, kTaskBarHeight / 2); }};  // the close box
  EXPECT_EQ(ShellDialog::Run(), 16);
  ShellDialog::steps.clear();
}

// A main window as brindle makes it: full screen, with its soft-key bar.
HWND MainWithBar(Recorder& rec, HWND* bar) {
  // CW_USEDEFAULT for every field leaves the size and place to the window code; the test then
  // checks that it fills the screen.
  HWND main = rec.CreateTop(u"Brindle", CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  SHMENUBARINFO info;
  info.cbSize = 36;
  info.hwndParent = main;
  info.dwFlags = SHCMBF_HIDESIPBUTTON;
  info.nToolBarId = 102;
  info.hInstRes = GetModuleHandleW(nullptr);
  EXPECT_TRUE(SHCreateMenuBar(&info));
  *bar = info.hwndMB;
  RECT m, b;
  GetWindowRect(main, &m);
  GetWindowRect(*bar, &b);
  // Shortened by the bar's height, so the main window's bottom meets the bar's top, as the next
  // test checks.
  MoveWindow(main, m.left, m.top, m.right - m.left, (m.bottom - m.top) - (b.bottom - b.top), FALSE);
  ShowWindow(main, SW_SHOW);
  DispatchPending();
  return main;
}

TEST_F(DeviceShellTest, SoftKeysSendCommandsAndOpenTheirMenu) {
  Recorder rec;
  HWND bar = nullptr;
  HWND main = MainWithBar(rec, &bar);
  ASSERT_NE(bar, nullptr);
  RECT b;
  GetWindowRect(bar, &b);
  EXPECT_EQ(b.top, ScreenHeight() - kSoftKeyBarHeight);
  EXPECT_EQ(b.right, ScreenWidth());
  RECT m;
  GetWindowRect(main, &m);
  EXPECT_EQ(m.bottom, b.top);

  TapAt(30, b.top + 10);  // "Clear"
  DispatchPending();
  // The bar's left soft key arrives at the owning window as WM_COMMAND.
  EXPECT_EQ(LOWORD(rec.Last(WM_COMMAND).wParam), 40000);

  rec.log.clear();
  TapAt(ScreenWidth() - 30, b.top + 10);  // "Menu" opens the pop-up
  DispatchPending();
  HWND popup = FindWindowW(u"PopupMenu", nullptr);
  ASSERT_NE(popup, nullptr);
  // Opening the menu sends no command on its own.
  EXPECT_EQ(rec.Count(WM_COMMAND), 0);
  platform::win::testing::SaveShot("soft-keys-menu");
  RECT p;
  GetWindowRect(popup, &p);
  // The pop-up sits directly above the bar.
  EXPECT_EQ(p.bottom, b.top);
  TapAt(p.left + 20, p.top + 1 + 24 + 12);  // the second item, "Settings"
  DispatchPending();
  EXPECT_EQ(LOWORD(rec.Last(WM_COMMAND).wParam), 0x8008);
  // Choosing an item both sends its command and closes the menu.
  EXPECT_FALSE(IsWindow(popup));

  TapAt(ScreenWidth() - 30, b.top + 10);
  DispatchPending();
  popup = FindWindowW(u"PopupMenu", nullptr);
  ASSERT_NE(popup, nullptr);
  rec.log.clear();
  TapAt(20, 100);  // outside: the menu closes and the tap goes nowhere
  DispatchPending();
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_EQ(rec.Count(WM_COMMAND), 0);
  // The press was consumed by closing the menu, so the window under it never saw it.
  EXPECT_EQ(rec.Count(WM_LBUTTONDOWN), 0);
  DestroyWindow(main);
  EXPECT_FALSE(IsWindow(bar));  // owned by the main window
}

TEST_F(DeviceShellTest, TurningTheScreenResizesFullScreenWindowsAndTellsThem) {
  Recorder rec;
  HWND bar = nullptr;
  HWND main = MainWithBar(rec, &bar);
  SHACTIVATEINFO sai;
  sai.cbSize = 12;
  rec.log.clear();
  // Turning the screen sideways.
  SetScreenSize(320, 240);
  // The main window hears of the turn exactly once.
  EXPECT_EQ(rec.Count(WM_SETTINGCHANGE), 1);
  // The last WM_SIZE carries the new client size: 320 wide, and 240 less the task bar and the
  // soft-key bar high.
  EXPECT_EQ(rec.Last(WM_SIZE).lParam, MAKELPARAM(320, 240 - kTaskBarHeight - kSoftKeyBarHeight));
  EXPECT_TRUE(SHHandleWMSettingChange(main, 0, 0, &sai));
  RECT b;
  GetWindowRect(bar, &b);
  EXPECT_EQ(b.top, 240 - kSoftKeyBarHeight);
  EXPECT_EQ(b.right, 320);
  // System metrics follow the new width.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
  // Turning back to 240 by 320 sizes the main window to match again.
  SetScreenSize(240, 320);
  EXPECT_EQ(rec.Last(WM_SIZE).lParam, MAKELPARAM(240, 320 - kTaskBarHeight - kSoftKeyBarHeight));
  DestroyWindow(main);
}

TEST_F(DeviceShellTest, ActivationHandlingRestoresTheLastFocus) {
  Recorder rec;
  HWND main = rec.CreateTop(u"main", CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  HWND child = rec.CreateChild(main, 5, 0, 0, 20, 20);
  ShowWindow(main, SW_SHOW);
  SHACTIVATEINFO sai;
  sai.cbSize = 12;
  SetFocus(child);
  // Deactivation records the focused child in sai.
  EXPECT_TRUE(SHHandleWMActivate(main, MAKEWPARAM(WA_INACTIVE, 0), 0, &sai, FALSE));
  SetFocus(main);
  // Reactivation puts focus back on the child, even though focus was moved to main in between.
  EXPECT_TRUE(SHHandleWMActivate(main, MAKEWPARAM(WA_ACTIVE, 0), 0, &sai, FALSE));
  EXPECT_EQ(GetFocus(), child);
  // Without an SHACTIVATEINFO the call fails.
  EXPECT_FALSE(SHHandleWMActivate(main, 0, 0, nullptr, FALSE));
  DestroyWindow(main);
}

TEST(DeviceRegistry, StringsRoundTripAndNeverOverrunTheBuffer) {
  // A new device has this key; take it away to see a missing key reported.
  ASSERT_TRUE(platform::machine::Machine::Device().Registry().DeleteKey(
      platform::registry::Root::LocalMachine, u"SOFTWARE\\Microsoft\\Shell\\Rai\\:MSCONTACTS"));
  HKEY key = nullptr;
  // Opening a missing key fails and leaves the output handle null.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Shell\\Rai\\:MSCONTACTS", 0, KEY_READ, &key),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key, nullptr);
  ASSERT_EQ(RegistrySetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Shell\\Rai\\:MSCONTACTS", u"1",
                              u":MSPOUTLOOK contacts"),
            S_OK);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Shell\\Rai\\:MSCONTACTS", 0, KEY_READ, &key),
            static_cast<LONG>(ERROR_SUCCESS));
  char16_t buffer[1024];
  // A buffer of 1024 units holds the whole value with its terminator.
  EXPECT_EQ(RegistryGetString(key, nullptr, u"1", buffer, 1024), S_OK);
  EXPECT_EQ(std::u16string(buffer), u":MSPOUTLOOK contacts");
  // Written through the key opened for reading, as the device allows.
  EXPECT_EQ(RegistrySetString(key, nullptr, u"1", u"\"\\Program Files\\brindle\\brindle.exe\""), S_OK);
  EXPECT_EQ(RegistryGetString(key, nullptr, u"1", buffer, 1024), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"\"\\Program Files\\brindle\\brindle.exe\"");

  char16_t small[10];
  std::fill(std::begin(small), std::end(small), u'#');
  // small has 10 units but only 8 are offered. The value does not fit, so the call writes an empty
  // string at small[0] and leaves small[8] unchanged, showing nothing past the 8 offered units was
  // touched.
  EXPECT_EQ(RegistryGetString(key, nullptr, u"1", small, 8), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[8], u'#');
  EXPECT_EQ(RegistryGetString(key, nullptr, u"missing", buffer, 1024), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  DWORD seven = 7;
  RegSetValueExW(key, u"number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seven), 4);
  // A DWORD is not a string, so RegistryGetString refuses it, while RegQueryValueExW still reports
  // its type and 4-byte size.
  EXPECT_EQ(RegistryGetString(key, nullptr, u"number", buffer, 1024), E_INVALIDARG);
  DWORD type = 0, size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"number", nullptr, &type, nullptr, &size), static_cast<LONG>(ERROR_SUCCESS));
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_SUCCESS));
  // Once closed, the key is refused by a second close and by later reads.
  EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(RegistryGetString(key, nullptr, u"1", buffer, 1024), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
}

// What a program or handler started by ShellExecuteExW was given, once it has written it.
std::string WaitForFile(const std::filesystem::path& file) {
  // At most 250 polls of 20 ms, about 5 seconds in all.
  for (int i = 0; i < 250 && !std::filesystem::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::filesystem::exists(file) ? platform::testing::ReadFileBytes(file) : std::string();
}

TEST(ShellExecute, StartsADeviceProgramWithItsParametersSplitByTheDevicesRules) {
  std::filesystem::path report = platform::testing::NewTempDir("exec") / "args.txt";
  std::filesystem::path program = platform::machine::Machine::Device().FilesRoot() / "Windows" / "echoargs.exe";
  std::filesystem::create_directories(program.parent_path());
  // The script writes to a .new file and renames it, so WaitForFile never reads a file that is
  // only half written.
  platform::testing::WriteFileBytes(program, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" +
                                                 report.string() + ".new'\nmv '" + report.string() + ".new' '" +
                                                 report.string() + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  SHELLEXECUTEINFO info;
  info.cbSize = kShellExecuteInfoSize;
  info.lpFile = u"\\windows\\echoargs.exe";
  // Quoted text with escaped quotes stays one argument, and "" gives an empty one, as the expected
  // output shows.
  info.lpParameters = u"-to \"Pat \\\"P\\\" O<1>\" -body \"\"";
  ASSERT_TRUE(ShellExecuteExW(&info));
  // A started program reports 33 in hInstApp, and no process handle is handed back.
  EXPECT_EQ(HandleValue(info.hInstApp), 33u);
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_EQ(WaitForFile(report), "[-to]\n[Pat \"P\" O<1>]\n[-body]\n[]\n");
}

TEST(ShellExecute, RefusesARecordOfAnotherSizeAndReportsAMissingFile) {
  SHELLEXECUTEINFO info;
  info.lpFile = u"\\windows\\nothing.exe";
  // Every size other than kShellExecuteInfoSize, including the structure's own sizeof when it
  // differs, is refused with ERROR_INVALID_PARAMETER.
  for (DWORD size : {0u, 56u, 64u, static_cast<DWORD>(sizeof(SHELLEXECUTEINFO))}) {
    if (size == kShellExecuteInfoSize) continue;
    info.cbSize = size;
    SetLastError(0);
    EXPECT_FALSE(ShellExecuteExW(&info)) << size;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << size;
  }
  EXPECT_FALSE(ShellExecuteExW(nullptr));
  info.cbSize = kShellExecuteInfoSize;
  // A missing file, an empty name and a null name all fail the same way, with hInstApp 2.
  for (const char16_t* file : {u"\\windows\\nothing.exe", u"", static_cast<const char16_t*>(nullptr)}) {
    info.lpFile = file;
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(HandleValue(info.hInstApp), 2u);
  }
}

TEST(ShellExecute, AUrlGoesToTheDesktopsHandler) {
  std::filesystem::path dir = platform::testing::NewTempDir("handler");
  std::filesystem::path report = dir / "opened.txt";
  platform::testing::WriteFileBytes(dir / "xdg-open", "#!/bin/sh\necho \"$1\" > '" + report.string() + "'\n");
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  std::string path = std::getenv("PATH");
  // The test's xdg-open is put first on PATH. PATH is restored right after the call, since the
  // handler has already been started by then.
  setenv("PATH", (dir.string() + ":" + path).c_str(), 1);
  SHELLEXECUTEINFO info;
  info.cbSize = kShellExecuteInfoSize;
  info.lpFile = u"http://example.org/a?b=c";
  EXPECT_TRUE(ShellExecuteExW(&info));
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(WaitForFile(report), "http://example.org/a?b=c\n");
}

}  // namespace
