// The program's entry, application and main window, driven offscreen with real taps and
// keys: the portrait and landscape layouts, the keyboard's notifications, Clear and Ctrl+Q,
// the menu commands, the contacts store's changes, one instance at a time, and the handlers
// at the entry. The last tests start the program itself.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brindle/app/application.h"
#include "brindle/app/entry.h"
#include "brindle/core/exceptions.h"
#include "brindle/core/program.h"
#include "brindle/core/resource.h"
#include "brindle/search/contactlist.h"
#include "platform/contacts/contacts.h"
#include "platform/contacts/store.h"
#include "platform/machine/machine.h"
#include "platform/testing/testing.h"

using namespace BRN;
using namespace BRN::UI;
using namespace platform::win;
namespace fsys = std::filesystem;

namespace {

fsys::path ContactsDir() {
  return platform::contacts::ContactsFolder(platform::machine::Machine::Device().Root());
}

void AddContacts(const std::string& fileName, const std::string& cards) {
  fsys::path temp = ContactsDir() / ("." + fileName + ".new");
  platform::testing::WriteFileBytes(temp, cards);
  fsys::rename(temp, ContactsDir() / fileName);
}

std::string Card(const std::string& family, const std::string& given, const std::string& mobile) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + family + ";" + given + ";;;\r\nFN:" + given + " " + family +
         "\r\nTEL;TYPE=CELL:" + mobile + "\r\nEND:VCARD\r\n";
}

// A small address book, as a phone exports it.
std::string SampleContacts() {
  return Card("Smith", "John", "07700 900123") + Card("Johnson", "Anna", "07700 900456") +
         Card("Bell", "Alexander", "+1 555 0100") + Card("Borg", "Bjorn", "+46 8 123 456") +
         Card("Jones", "Mary", "07700 900789") + Card("O'Neil", "Jo", "+353 1 555 0199") +
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Mary-Ann\r\nEMAIL:mary-ann@example.org\r\nEND:VCARD\r\n";
}

std::string Shot(const std::string& name) {
  fsys::path scratch = platform::testing::ScratchDir() / (name + ".png");
  EXPECT_TRUE(SaveScreenshot(scratch.string()));
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    fsys::create_directories(dir);
    fsys::copy_file(scratch, fsys::path(dir) / (name + ".png"), fsys::copy_options::overwrite_existing);
  }
  return scratch.string();
}

// Runs the queue as the program's loop does, with its accelerators.
void Pump() {
  static HACCEL accelerators = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_ACCELERATORS));
  MSG msg;
  for (int round = 0; round < 3; ++round) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // left for the test to see
        return;
      }
      DispatchWithAccelerators(msg, accelerators);
    }
    DispatchPending();
  }
}

void Tap(int screenX, int screenY) {
  InjectMouse(WM_LBUTTONDOWN, screenX, screenY);
  Pump();
  InjectMouse(WM_LBUTTONUP, screenX, screenY);
  Pump();
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareProgramDirectory();
    InstallShippedLayouts();
    fsys::create_directories(ContactsDir());
    RegisterWindowClass(GetModuleHandleW(nullptr));
  }
  void TearDown() override {
    app.reset();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    TKW::UI::HoverComponent = nullptr;
    SetScreenSize(240, 320);
  }
  void Start() {
    app = std::make_unique<BrindleApplication>(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    Pump();
  }
  MainWindow& Main() { return *app->GetMainWindow(); }
  ResultView& Results() { return Main().GetResultView(); }
  ProximityKeyboardView& Keys() { return Main().GetKeyboardView(); }
  // Taps the key of a character where the keyboard drew it.
  void TapKey(char16_t key) {
    TKW::UI::Rect r = Keys().GetRect();
    for (const KeyCenter& k : Keys().GetKeyCenters()) {
      if (k.character == key) {
        Tap(r.left + k.x, r.top + k.y);
        return;
      }
    }
    ADD_FAILURE() << "no key " << static_cast<int>(key);
  }
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (const auto& r : Results().GetResults()) names.push_back(r.contact->name);
    return names;
  }

  std::unique_ptr<BrindleApplication> app;
};

TEST_F(MainWindowTest, PortraitPutsTheResultsAboveTheKeyboardAndATypedSearchNarrowsThem) {
  AddContacts("sample.vcf", SampleContacts());
  Start();
  HWND main = Main().GetHwnd();
  RECT window;
  GetWindowRect(main, &window);
  // The screen below the task bar, less the soft-key bar.
  EXPECT_EQ(window.top, kTaskBarHeight);
  EXPECT_EQ(window.right - window.left, 240);
  EXPECT_EQ(window.bottom - window.top, 320 - kTaskBarHeight - kSoftKeyBarHeight);
  ASSERT_NE(Main().GetMenuBar(), nullptr);
  EXPECT_EQ(Results().GetRect(), (TKW::UI::Rect{0, 26, 239, 26 + 169}));
  EXPECT_EQ(Keys().GetRect(), (TKW::UI::Rect{0, 26 + 170, 239, 26 + 267}));
  EXPECT_EQ(Results().GetResults().size(), 7u);
  char16_t title[32] = {};
  GetWindowTextW(main, title, 32);
  EXPECT_EQ(std::u16string(title), u"Brindle");

  TapKey(u'j');
  EXPECT_EQ(app->GetTypedKeys().size(), 1u);
  TapKey(u'o');
  ASSERT_EQ(app->GetTypedKeys().size(), 2u);
  // Each tap means the keys around it: j with h and k, o with i and p.
  // j's tap on the 240 by 98 keyboard holds u i h j k b n; o's holds i o p k l.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Borg, Bjorn", u"Johnson, Anna", u"Jones, Mary", u"O'Neil, Jo",
                                                  u"Smith, John"}));
  Shot("main_portrait_search");
}

TEST_F(MainWindowTest, WiderThanHighTheKeyboardTakesTheLeftHalf) {
  AddContacts("sample.vcf", SampleContacts());
  Start();
  SetScreenSize(320, 240);
  Pump();
  RECT window;
  GetWindowRect(Main().GetHwnd(), &window);
  EXPECT_EQ(window.right - window.left, 320);
  EXPECT_EQ(window.bottom - window.top, 240 - kTaskBarHeight - kSoftKeyBarHeight);
  EXPECT_EQ(Keys().GetRect(), (TKW::UI::Rect{0, 26, 159, 26 + 187}));
  EXPECT_EQ(Results().GetRect(), (TKW::UI::Rect{160, 26, 319, 26 + 187}));
  TapKey(u'b');
  TapKey(u'e');
  EXPECT_FALSE(Results().GetResults().empty());
  Shot("main_landscape_search");

  // An odd width: the keyboard's half is rounded down.
  MoveWindow(Main().GetHwnd(), 0, 26, 401, 200, TRUE);
  Pump();
  EXPECT_EQ(Keys().GetWidth(), 200);
  EXPECT_EQ(Results().GetWidth(), 201);
  EXPECT_EQ(Results().GetRect().left, 200);
  // Square counts as landscape; a tall screen keeps the results at 170 pixels.
  MoveWindow(Main().GetHwnd(), 0, 26, 200, 200, TRUE);
  Pump();
  EXPECT_EQ(Keys().GetWidth(), 100);
  MoveWindow(Main().GetHwnd(), 0, 26, 240, 600, TRUE);
  Pump();
  EXPECT_EQ(Results().GetHeight(), 170);
  EXPECT_EQ(Keys().GetHeight(), 430);
}

TEST_F(MainWindowTest, ClearAndCtrlQEmptyTheSearch) {
  AddContacts("sample.vcf", SampleContacts());
  Start();
  TapKey(u'b');
  ASSERT_EQ(app->GetTypedKeys().size(), 1u);
  ASSERT_LT(Results().GetResults().size(), 7u);
  Tap(30, ScreenHeight() - kSoftKeyBarHeight / 2);  // the left soft key
  EXPECT_TRUE(app->GetTypedKeys().empty());
  EXPECT_EQ(Results().GetResults().size(), 7u);

  TapKey(u'b');
  ASSERT_EQ(app->GetTypedKeys().size(), 1u);
  SetForegroundWindow(Main().GetHwnd());
  InjectKey(true, VK_CONTROL);
  InjectKey(true, 'Q', true);
  InjectKey(false, 'Q', true);
  InjectKey(false, VK_CONTROL);
  Pump();
  EXPECT_TRUE(app->GetTypedKeys().empty());
  EXPECT_EQ(Results().GetResults().size(), 7u);
}

TEST_F(MainWindowTest, TheMenuOpensFromTheRightSoftKeyAndItsCommandsAnswer) {
  Start();
  Tap(ScreenWidth() - 30, ScreenHeight() - kSoftKeyBarHeight / 2);
  Shot("main_menu");
  Tap(120, 100);  // outside the menu: closes it
  ::testing::internal::CaptureStderr();
  PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_ABOUT, 0);
  app->GetSettings().keyboardLayout = "azerty";
  PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_SETTINGS, 0);
  Pump();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("messagebox: Brindle\tThe About page is not part of this version of Brindle yet."),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("messagebox: Brindle\tThe Settings page is not part of this version of Brindle yet."),
            std::string::npos)
      << err;
  // After the Settings command the keyboard follows the setting.
  ASSERT_EQ(app->GetKeyboard().GetRowCount(), 3);
  EXPECT_EQ(app->GetKeyboard().GetRow(0).front(), u'a');

  ::testing::internal::CaptureStderr();
  app->GetSettings().keyboardLayout = "gone";
  PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_SETTINGS, 0);
  Pump();
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("messagebox: Error!\tCould not load keyboard layout. Using the default layout."),
            std::string::npos)
      << err;
  EXPECT_EQ(app->GetKeyboard().GetRow(0).front(), u'q');
}

TEST_F(MainWindowTest, OpenPocketOutlookAndNewContactStartTheDevicesContactsApplication) {
  // A stand-in for the device's contacts application that writes down its command line.
  fsys::path report = platform::testing::NewTempDir("outlook") / "args.txt";
  fsys::path program = platform::machine::Machine::Device().FilesRoot() / "Windows" / "poutlook.exe";
  platform::testing::WriteFileBytes(program, "#!/bin/sh\necho \"$@\" >> '" + report.string() + "'\n");
  fsys::permissions(program, fsys::perms::owner_all);
  Start();
  PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_OPEN_OUTLOOK, 0);
  PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_NEW_CONTACT, 0);
  Pump();
  std::string lines;
  for (int i = 0; i < 250 && lines.find("contacts -new\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (fsys::exists(report)) lines = platform::testing::ReadFileBytes(report);
  }
  EXPECT_NE(lines.find("contacts\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("contacts -new\n"), std::string::npos) << lines;
}

TEST_F(MainWindowTest, AChangeOfTheContactsStoreReloadsTheList) {
  AddContacts("a.vcf", Card("Smith", "John", "1"));
  Start();
  ASSERT_EQ(Names(), std::vector<std::u16string>{u"Smith, John"});
  // The store's own notification, after a file appears.
  AddContacts("b.vcf", Card("Bell", "Alexander", "2"));
  for (int i = 0; i < 250 && Names().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Pump();
  }
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Bell, Alexander", u"Smith, John"}));
  // The remote kinds are answered the same way.
  fsys::remove(ContactsDir() / "a.vcf");
  fsys::remove(ContactsDir() / "b.vcf");
  PostMessageW(Main().GetHwnd(), platform::contacts::PIM_ITEM_DELETED_REMOTE, 0, 10);
  Pump();
  EXPECT_TRUE(Names().empty());
  EXPECT_TRUE(ContactList::Instance().IsEmpty());
}

TEST_F(MainWindowTest, TheSettingsFileChoosesTheKeyboardLayoutAtStart) {
  Settings written;
  written.keyboardLayout = "dvorak";
  written.Write(SettingsPath());
  Start();
  EXPECT_EQ(app->GetSettings().keyboardLayout, "dvorak");
  EXPECT_EQ(CurrentSettings(), &app->GetSettings());
  EXPECT_EQ(app->GetKeyboard().GetRow(1),
            (std::vector<char16_t>{u'a', u'o', u'e', u'u', u'i', u'd', u'h', u't', u'n', u's'}));
  app->Close();
  app.reset();
  EXPECT_EQ(CurrentSettings(), nullptr);

  written.keyboardLayout = "missing";
  written.Write(SettingsPath());
  ::testing::internal::CaptureStderr();
  Start();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("messagebox: Error!\tCould not load keyboard layout. Using the default layout."),
            std::string::npos)
      << err;
  EXPECT_EQ(app->GetKeyboard().GetRow(0).front(), u'q');
}

TEST_F(MainWindowTest, ASecondInstanceBringsTheFirstToTheFrontAndEnds) {
  Start();
  HWND first = Main().GetHwnd();
  // Another program's window in front.
  WNDCLASSW wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Other";
  RegisterClassW(&wc);
  HWND other = CreateWindowExW(0, u"Other", u"Other", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  Pump();
  ASSERT_EQ(GetActiveWindow(), other);
  const std::int32_t nextId = TKW::UI::ComponentRegistry::Instance().NextId();
  EXPECT_THROW(BrindleApplication(GetModuleHandleW(nullptr), SW_SHOWNORMAL), ApplicationAlreadyExistsException);
  EXPECT_EQ(GetActiveWindow(), first);
  // The second main window's components are gone again.
  for (std::int32_t id = nextId; id < TKW::UI::ComponentRegistry::Instance().NextId(); ++id) {
    EXPECT_FALSE(TKW::UI::ComponentRegistry::Instance().Contains(id));
  }
  EXPECT_EQ(CurrentSettings(), &app->GetSettings());
  DestroyWindow(other);
}

TEST_F(MainWindowTest, CloseDestroysTheWindowAndEndsTheLoop) {
  Start();
  HWND main = Main().GetHwnd();
  HWND bar = Main().GetMenuBar();
  app->Close();
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(IsWindow(bar));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);
}

TEST(Entry, TheHandlersAnswerEachKindOfFailureInTheirOrder) {
  struct Case {
    const char* what;
    std::function<int()> body;
    int result;
    std::string line;  // the message box, or nothing
  } cases[] = {
      {"a normal end gives the loop's result", [] { return 7; }, 7, ""},
      {"another instance ends silently", []() -> int { throw ApplicationAlreadyExistsException(); }, 0, ""},
      {"an I/O failure shows its message",
       []() -> int { throw IOException(u"Could not write file"); }, 0, "messagebox: Error!\tCould not write file"},
      {"the program's exception",
       []() -> int { throw Exception(u"Could not create main window"); }, 0,
       "messagebox: Error!\tCould not create main window"},
      {"a framework failure",
       []() -> int { throw std::runtime_error("Couldn't find any component associated to the HWND"); }, 0,
       "messagebox: Error!\tstd::exception occured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunGuarded(c.body), c.result);
    std::string err = ::testing::internal::GetCapturedStderr();
    if (c.line.empty()) {
      EXPECT_EQ(err.find("messagebox:"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
  }
}

TEST(Entry, AClassThatCannotBeRegisteredIsReported) {
  ASSERT_TRUE(RegisterWindowClass(GetModuleHandleW(nullptr)));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(RegisterWindowClass(GetModuleHandleW(nullptr)));  // already there
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("messagebox: Error!\tWindow classes Registration Failed!"),
            std::string::npos);
}

// --- the program itself ---

HWND WaitForMainWindow() {
  for (int i = 0; i < 500; ++i) {
    if (HWND h = FindWindowW(u"WndComponent", u"Brindle")) return h;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

TEST(Program, ASecondStartEndsSilentlyAndTheFirstRunsOnUntilClosed) {
  PrepareProgramDirectory();
  AddContacts("sample.vcf", SampleContacts());
  QProcess first;
  first.setProcessChannelMode(QProcess::ForwardedChannels);
  first.start(QStringLiteral(BRINDLE_PATH), {});
  ASSERT_TRUE(first.waitForStarted());
  HWND running = WaitForMainWindow();
  ASSERT_NE(running, nullptr);
  // The program prepared its folder with the layouts that come with it.
  EXPECT_TRUE(fsys::exists(HostPathOf("\\Program Files\\brindle\\keyboardlayouts\\azerty.keyboard")));
  EXPECT_TRUE(fsys::exists(HostPathOf("\\Program Files\\brindle\\keyboardlayouts\\dvorak.keyboard")));

  QProcess second;
  second.start(QStringLiteral(BRINDLE_PATH), {});
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(second.readAllStandardError().toStdString().find("messagebox:"), std::string::npos);
  EXPECT_EQ(first.state(), QProcess::Running);

  EXPECT_TRUE(PostMessageW(running, WM_CLOSE, 0, 0));
  ASSERT_TRUE(first.waitForFinished(20000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
}

TEST(Program, TheDemoTypesASearchOnTheSampleContactsAndSavesTheScreen) {
  platform::contacts::ImportResult imported =
      platform::contacts::ImportVCards(ContactsDir(), platform::testing::ReadFileBytes(SAMPLE_CONTACTS), 65001);
  EXPECT_EQ(imported.imported, 13);
  EXPECT_TRUE(imported.skipped.empty());
  fsys::path shot = platform::testing::ScratchDir() / "demo.png";
  QProcess demo;
  demo.start(QStringLiteral(BRINDLE_DEMO_PATH), {QStringLiteral("--type"), QStringLiteral("jo"),
                                                 QString::fromStdString(shot.string())});
  ASSERT_TRUE(demo.waitForFinished(30000));
  std::string out = demo.readAllStandardOutput().toStdString();
  EXPECT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
  EXPECT_NE(out.find("typed 2 groups, 6 contacts listed"), std::string::npos) << out;
  EXPECT_NE(out.find("Johnson, Anna"), std::string::npos) << out;
  EXPECT_TRUE(fsys::exists(shot));
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    fsys::create_directories(dir);
    fsys::copy_file(shot, fsys::path(dir) / "demo.png", fsys::copy_options::overwrite_existing);
  }
}

}  // namespace
