// The program's entry, application and main window, driven offscreen with real taps and
// keys: the portrait and landscape layouts, the keyboard's notifications, Clear and Ctrl+Q,
// the menu commands, the contacts store's changes, one instance at a time, and the handlers
// at the entry. The last tests start the program itself.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <set>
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
#include "platform/gps/testing/gpsd_runner.h"
#include "platform/machine/machine.h"
#include "platform/mapi/mapi.h"
#include "platform/net/testing/test_server.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"

using namespace BRN;
using namespace BRN::UI;
using namespace platform::win;
namespace fsys = std::filesystem;

namespace {

// Builds the contacts folder path under the device's root each time it is called; every helper
// below that adds or removes card files works in this folder.
fsys::path ContactsDir() {
  return platform::contacts::ContactsFolder(platform::machine::Machine::Device().Root());
}

void AddContacts(const std::string& fileName, const std::string& cards) {
  // The cards are first written under a different, dot-prefixed name and then renamed. The
  // finished file therefore appears under its real name in one step, never half written, for
  // whatever watches the folder.
  fsys::path temp = ContactsDir() / ("." + fileName + ".new");
  platform::testing::WriteFileBytes(temp, cards);
  fsys::rename(temp, ContactsDir() / fileName);
}

// Builds one vCard 3.0 with CRLF line ends. It has N as family;given, FN as "given family" and a
// single cell number. For example, Card("Smith", "John", "1") gives N:Smith;John;;; and FN:John
// Smith, and the result list shows it as "Smith, John".
std::string Card(const std::string& family, const std::string& given, const std::string& mobile) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + family + ";" + given + ";;;\r\nFN:" + given + " " + family +
         "\r\nTEL;TYPE=CELL:" + mobile + "\r\nEND:VCARD\r\n";
}

// A small address book, as a phone exports it.
std::string SampleContacts() {
  // Seven cards in all: six built by Card with a mobile number, and a last one with only FN and
  // EMAIL. The first test expects all seven to be listed before anything is typed, so the card
  // with no N or phone counts too.
  return Card("Smith", "John", "07700 900123") + Card("Johnson", "Anna", "07700 900456") +
         Card("Bell", "Alexander", "+1 555 0100") + Card("Borg", "Bjorn", "+46 8 123 456") +
         Card("Jones", "Mary", "07700 900789") + Card("O'Neil", "Jo", "+353 1 555 0199") +
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Mary-Ann\r\nEMAIL:mary-ann@example.org\r\nEND:VCARD\r\n";
}

std::string Shot(const std::string& name) {
  // Saves the screen into the scratch folder and fails the test if that does not work. If
  // CESUITE_SCREENSHOTS is set and not empty, it also copies the picture there, overwriting any
  // older one. It returns the scratch path.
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
  // Static, so the accelerator table is loaded once for the whole test process and shared by every
  // later Pump.
  static HACCEL accelerators = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_ACCELERATORS));
  MSG msg;
  // Three rounds, each emptying the queue and then calling DispatchPending. Messages posted while
  // a round runs therefore get another pass before Pump returns.
  for (int round = 0; round < 3; ++round) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // WM_QUIT is posted again and Pump returns at once. The quit stays in the queue, so a test
        // can peek it afterwards, as the Close test does.
        PostQuitMessage(static_cast<int>(msg.wParam));  // left for the test to see
        return;
      }
      DispatchWithAccelerators(msg, accelerators);
    }
    DispatchPending();
  }
}

void Tap(int screenX, int screenY) {
  // Press and release each get their own Pump, so the press is handled before the release arrives,
  // as with a real tap.
  InjectMouse(WM_LBUTTONDOWN, screenX, screenY);
  Pump();
  InjectMouse(WM_LBUTTONUP, screenX, screenY);
  Pump();
}

// Taps the shell's "ok" in the task bar.
void TapDoneButton() { Tap(ScreenWidth() - 2 * kTaskBarHeight + 8, kTaskBarHeight / 2); }

std::vector<std::u16string> ComboItems(HWND combo) {
  std::vector<std::u16string> items;
  // Returns one entry per item, in list order. If CB_GETCOUNT reports CB_ERR (-1) or zero, the
  // loop does not run and the vector is empty.
  LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    char16_t text[256] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

// A hidden window that runs a step of the test with the modal dialog of a title.
class DialogStep : public TKW::UI::WndComponent {
 public:
  DialogStep(std::u16string title, std::function<void(HWND)> step) : title_(std::move(title)), step_(std::move(step)) {
    // Creates a hidden child of the window found by class "WndComponent" and title "Brindle", so
    // the main window must already exist (Start has run) when a step is built.
    SetHwnd(CreateWindowExW(0, u"WndComponent", u"step", WS_CHILD, 0, 0, 0, 0, FindWindowW(u"WndComponent", u"Brindle"),
                            nullptr, GetModuleHandleW(nullptr), nullptr));
  }
  // The step's window lives exactly as long as the object.
  ~DialogStep() override { DestroyWindow(hwnd); }
  void Post() { PostMessageW(hwnd, WM_APP, 0, 0); }
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    // Only WM_APP runs the step; every other message takes the component's normal path.
    if (message != WM_APP) return WndComponent::WindowProc(window, message, wParam, lParam);
    // The dialog is looked up when the message is dispatched. By then the modal dialog's own loop
    // is running, so the window exists.
    HWND dialog = FindWindowW(nullptr, title_.c_str());
    if (!dialog) {
      ADD_FAILURE() << "no dialog is up";
      return 0;
    }
    // The step is moved out and cleared before it runs. A second WM_APP, even one dispatched by a
    // Pump inside the step, then finds no step, and the step runs at most once.
    auto step = std::move(step_);
    step_ = nullptr;
    if (step) step(dialog);
    return 0;
  }

 private:
  std::u16string title_;
  std::function<void(HWND)> step_;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Prepares the program directory, installs the shipped layouts (so Settings lists azerty and
    // dvorak), makes sure the contacts folder exists, and registers the window class before any
    // test starts the application.
    PrepareProgramDirectory();
    InstallShippedLayouts();
    fsys::create_directories(ContactsDir());
    RegisterWindowClass(GetModuleHandleW(nullptr));
  }
  void TearDown() override {
    // The step's window is destroyed before the application, while its parent main window still
    // exists. The queue is then drained so no message reaches the next test, and hover and screen
    // size go back to 240 by 320 portrait.
    dialogStep.reset();
    app.reset();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    TKW::UI::HoverComponent = nullptr;
    SetScreenSize(240, 320);
  }
  void Start() {
    // Builds the application with SW_SHOWNORMAL. The Pump after it lets the first layout and the
    // contact loading run before the test looks at the window.
    app = std::make_unique<BrindleApplication>(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    Pump();
  }
  // Dereferences without a check, so it may only be called after Start.
  MainWindow& Main() { return *app->GetMainWindow(); }
  // Posts a step that runs with the dialog of that title: call it right after posting the
  // command that opens the dialog, so the step is dispatched by the dialog's own loop.
  void InDialog(const std::u16string& title, std::function<void(HWND)> step) {
    // Replaces any earlier step. The WM_APP it posts queues behind the command posted just before,
    // so the command opens the modal dialog first and the dialog's loop then runs the step.
    dialogStep = std::make_unique<DialogStep>(title, std::move(step));
    dialogStep->Post();
  }
  ResultView& Results() { return Main().GetResultView(); }
  ProximityKeyboardView& Keys() { return Main().GetKeyboardView(); }
  // Taps the key of a character where the keyboard drew it.
  void TapKey(char16_t key) {
    // Key centers are relative to the keyboard, so the keyboard rect's left and top are added to
    // reach screen coordinates. A character the current layout does not draw fails the test
    // instead of tapping.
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
    // Names come in the order the result view holds them.
    for (const auto& r : Results().GetResults()) names.push_back(r.contact->name);
    return names;
  }

  std::unique_ptr<BrindleApplication> app;
  std::unique_ptr<DialogStep> dialogStep;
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
  // Rects include their right and bottom pixels. Results span rows 26 to 195, which is 170 pixels.
  // The keyboard spans 196 to 293, which is 98 pixels across the full 240 width: the 240 by 98
  // keyboard of the comment below.
  EXPECT_EQ(Results().GetRect(), (TKW::UI::Rect{0, 26, 239, 26 + 169}));
  EXPECT_EQ(Keys().GetRect(), (TKW::UI::Rect{0, 26 + 170, 239, 26 + 267}));
  // All seven sample cards are listed with nothing typed, including the one with only a name and
  // an e-mail.
  EXPECT_EQ(Results().GetResults().size(), 7u);
  char16_t title[32] = {};
  GetWindowTextW(main, title, 32);
  EXPECT_EQ(std::u16string(title), u"Brindle");

  // Each tap adds one group to the typed keys, so the count follows the taps.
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
  // Switching to 320 by 240 relays out the window after one Pump: 320 wide, and the screen height
  // less both bars.
  SetScreenSize(320, 240);
  Pump();
  RECT window;
  GetWindowRect(Main().GetHwnd(), &window);
  EXPECT_EQ(window.right - window.left, 320);
  EXPECT_EQ(window.bottom - window.top, 240 - kTaskBarHeight - kSoftKeyBarHeight);
  // Landscape splits the width: keyboard columns 0 to 159, results 160 to 319, both 188 rows high
  // (26 to 213).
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
  // At 240 by 600 the window is portrait. The results stay at 170 and the keyboard takes the rest:
  // 600 - 170 = 430.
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
  // The left soft key sits 30 pixels in from the left, halfway up the soft-key bar. Clearing
  // empties the typed keys and brings back all seven contacts.
  Tap(30, ScreenHeight() - kSoftKeyBarHeight / 2);  // the left soft key
  EXPECT_TRUE(app->GetTypedKeys().empty());
  EXPECT_EQ(Results().GetResults().size(), 7u);

  TapKey(u'b');
  ASSERT_EQ(app->GetTypedKeys().size(), 1u);
  // The window is brought to the front so the injected keys reach it. Pump then translates Ctrl+Q
  // with the loaded accelerator table, the same way the program's loop does.
  SetForegroundWindow(Main().GetHwnd());
  InjectKey(true, VK_CONTROL);
  InjectKey(true, 'Q', true);
  InjectKey(false, 'Q', true);
  InjectKey(false, VK_CONTROL);
  Pump();
  EXPECT_TRUE(app->GetTypedKeys().empty());
  EXPECT_EQ(Results().GetResults().size(), 7u);
}

TEST_F(MainWindowTest, TheMenuOpensFromTheRightSoftKeyAndAboutShowsInBothOrientations) {
  Start();
  // The right soft key is tapped 30 pixels in from the right edge of the soft-key bar.
  Tap(ScreenWidth() - 30, ScreenHeight() - kSoftKeyBarHeight / 2);
  Shot("main_menu");
  Tap(120, 100);  // outside the menu: closes it
  // The first pass runs in the portrait size left by TearDown. The second switches to 320 by 240,
  // and the screen stays landscape until TearDown resets it.
  for (bool landscape : {false, true}) {
    if (landscape) SetScreenSize(320, 240);
    Pump();
    bool shown = false;
    // The command is posted first and the step after it, so the About dialog is open when the
    // step's message is dispatched. The shown flag proves the step actually ran.
    PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_ABOUT, 0);
    InDialog(u"About", [&](HWND about) {
      shown = true;
      char16_t text[100] = {};
      GetDlgItemTextW(about, 1102, text, 100);
      EXPECT_EQ(std::u16string(text), u"Brindle v1.0.1");
      GetDlgItemTextW(about, 1105, text, 100);
      // The line about upper case has no room in landscape: there it has no size.
      RECT line;
      // Only the width of control 1105 is checked: zero in landscape, not zero in portrait.
      GetWindowRect(GetDlgItem(about, 1105), &line);
      EXPECT_EQ(line.right - line.left == 0, landscape);
      Pump();  // painted before the shot
      Shot(landscape ? "about_landscape" : "about");
      // Tapping the shell's ok ends the About dialog from inside the step. The outer Pump then
      // returns to the main window's queue.
      TapDoneButton();
    });
    Pump();
    EXPECT_TRUE(shown) << landscape;
  }
}

TEST_F(MainWindowTest, SettingsListsLayoutsAndAccountsAndOkWritesTheFileAndRedrawsTheKeyboard) {
  // Stores ActiveSync and SMS come with the device; a POP account adds "Home mail".
  std::unique_ptr<platform::mapi::Session> session;
  // Logs on to MAPI and adds a message store named "Home mail". The account list then holds that
  // store next to the device's own, and the settings file written next names it.
  ASSERT_FALSE(platform::mapi::FAILED(platform::mapi::MAPIInitialize()));
  ASSERT_FALSE(platform::mapi::FAILED(platform::mapi::MAPILogonEx(session)));
  std::unique_ptr<platform::mapi::MsgStore> store;
  ASSERT_FALSE(platform::mapi::FAILED(session->CreateMsgStore(u"Home mail", store)));
  Settings written;
  written.emailAccount = "Home mail";
  written.Write(SettingsPath());
  Start();
  // No layout is set in the file, so the keyboard starts with the built-in rows, whose first row
  // begins with q.
  EXPECT_EQ(app->GetKeyboard().GetRow(0).front(), u'q');

  PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_SETTINGS, 0);
  InDialog(u"Settings", [&](HWND dialog) {
    HWND layouts = GetDlgItem(dialog, IDC_LAYOUT_COMBO);
    std::vector<std::u16string> items = ComboItems(layouts);
    // The list holds "default" first and then one item per layout file. The set comparison accepts
    // the two files in either order.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], u"default");
    EXPECT_EQ(std::set<std::u16string>(items.begin() + 1, items.end()), (std::set<std::u16string>{u"azerty", u"dvorak"}));
    // Index 0, "default", is selected because the settings name no layout.
    EXPECT_EQ(SendMessageW(layouts, CB_GETCURSEL, 0, 0), 0);
    HWND accounts = GetDlgItem(dialog, IDC_ACCOUNT_COMBO);
    // The SMS store is left out. "Home mail" is selected at index 1 because it matches the stored
    // account.
    EXPECT_EQ(ComboItems(accounts), (std::vector<std::u16string>{u"ActiveSync", u"Home mail"}));
    EXPECT_EQ(SendMessageW(accounts, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_DEFAULT_MANAGER), BST_UNCHECKED);
    Pump();
    Shot("settings");
    // Choose dvorak as the list would, tick the box with a tap, and press done.
    int dvorak = static_cast<int>(std::find(items.begin(), items.end(), u"dvorak") - items.begin());
    SendMessageW(layouts, CB_SETCURSEL, static_cast<WPARAM>(dvorak), 0);
    RECT box;
    GetWindowRect(GetDlgItem(dialog, IDC_DEFAULT_MANAGER), &box);
    // The tap lands 6 pixels inside the box's left edge, halfway down, which toggles the check
    // box.
    Tap(box.left + 6, (box.top + box.bottom) / 2);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_DEFAULT_MANAGER), BST_CHECKED);
    Shot("settings_chosen");
    TapDoneButton();
  });
  Pump();
  // The file holds key=value lines, layout first and account second. The contact-manager switch is
  // not in it and is checked separately through IsDefaultContactManager.
  EXPECT_EQ(platform::testing::ReadFileBytes(HostPathOf(SettingsPath())),
            "keyboardLayout=dvorak\nemailAccount=Home mail\n");
  EXPECT_TRUE(IsDefaultContactManager());
  // After OK the keyboard is rebuilt from the dvorak file, whose second row is the one shown.
  EXPECT_EQ(app->GetKeyboard().GetRow(1),
            (std::vector<char16_t>{u'a', u'o', u'e', u'u', u'i', u'd', u'h', u't', u'n', u's'}));
  Shot("settings_dvorak_keyboard");

  // Back to default: the built-in rows again.
  PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_SETTINGS, 0);
  InDialog(u"Settings", [&](HWND dialog) {
    HWND layouts = GetDlgItem(dialog, IDC_LAYOUT_COMBO);
    std::vector<std::u16string> items = ComboItems(layouts);
    // Reopening shows the saved state: dvorak selected and the box ticked.
    EXPECT_EQ(items[static_cast<std::size_t>(SendMessageW(layouts, CB_GETCURSEL, 0, 0))], u"dvorak");
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_DEFAULT_MANAGER), BST_CHECKED);
    SendMessageW(layouts, CB_SETCURSEL, 0, 0);
    TapDoneButton();
  });
  Pump();
  EXPECT_EQ(platform::testing::ReadFileBytes(HostPathOf(SettingsPath())),
            "keyboardLayout=default\nemailAccount=Home mail\n");
  EXPECT_EQ(app->GetKeyboard().GetRow(0).front(), u'q');
}

TEST_F(MainWindowTest, SettingsClosedByItsCloseBoxChangesNothingAndAnEmptySelectionIsStoredEmpty) {
  Settings written;
  written.keyboardLayout = "azerty";
  written.emailAccount = "Gone account";
  written.Write(SettingsPath());
  Start();
  PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_SETTINGS, 0);
  InDialog(u"Settings", [&](HWND dialog) {
    // "Gone account" matches no store, so the list holds only ActiveSync and has no selection
    // (CB_ERR).
    EXPECT_EQ(ComboItems(GetDlgItem(dialog, IDC_ACCOUNT_COMBO)), std::vector<std::u16string>{u"ActiveSync"});
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_ACCOUNT_COMBO, CB_GETCURSEL, 0, 0), CB_ERR);
    // Default is selected and then the close box is tapped. Nothing is written and azerty stays
    // loaded, its first row beginning with a.
    SendDlgItemMessageW(dialog, IDC_LAYOUT_COMBO, CB_SETCURSEL, 0, 0);
    // The close box is half a task-bar height in from the screen's right edge, in the middle of
    // the task bar.
    Tap(ScreenWidth() - kTaskBarHeight / 2, kTaskBarHeight / 2);  // the close box
  });
  Pump();
  EXPECT_EQ(platform::testing::ReadFileBytes(HostPathOf(SettingsPath())),
            "keyboardLayout=azerty\nemailAccount=Gone account\n");
  EXPECT_EQ(app->GetKeyboard().GetRow(0).front(), u'a');

  PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_SETTINGS, 0);
  // OK with nothing changed keeps azerty and stores the account list's missing selection as an
  // empty text.
  InDialog(u"Settings", [&](HWND) { TapDoneButton(); });
  Pump();
  // The account list had no selection: the setting is stored empty.
  EXPECT_EQ(platform::testing::ReadFileBytes(HostPathOf(SettingsPath())), "keyboardLayout=azerty\nemailAccount=\n");

  // A layout that cannot be read after the dialog: the message, and the built-in rows.
  ::testing::internal::CaptureStderr();
  // Only the in-memory setting changes. The dialog is then ended directly with EndDialog, without
  // OK, and the layout is still loaded again afterwards: the unreadable "gone" gives the error box
  // and the built-in rows.
  app->GetSettings().keyboardLayout = "gone";
  PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_SETTINGS, 0);
  InDialog(u"Settings", [&](HWND dialog) { EndDialog(dialog, 16); });
  Pump();
  std::string err = ::testing::internal::GetCapturedStderr();
  // Message boxes show up on stderr as "messagebox: " plus the caption, a tab and the text, which
  // is what the captures search for.
  EXPECT_NE(err.find("messagebox: Error!\tCould not load keyboard layout. Using the default layout."),
            std::string::npos)
      << err;
  EXPECT_EQ(app->GetKeyboard().GetRow(0).front(), u'q');
}

TEST_F(MainWindowTest, TappingAContactOpensItsActionDialogOverTheList) {
  AddContacts("people.vcf", SampleContacts());
  Start();
  ASSERT_FALSE(Results().GetHitList().empty());
  std::u16string title;
  // The step goes in when the list opens the dialog, so the dialog's loop runs it.
  dialogStep = std::make_unique<DialogStep>(u"Contact details", [&](HWND dialog) {
    char16_t name[64] = {};
    GetDlgItemTextW(dialog, IDC_CONTACT_NAME, name, 64);
    title = name;
    Pump();
    Shot("contact_from_list");
    // "Return" is the fifth button for a contact with a mobile number only: row 3, left.
    Tap(2 + 117 / 2, kTaskBarHeight + 45 + 2 * 40 + 18);
  });
  // The original open handler is captured by value, and the wrapper calls it after posting the
  // step. WM_APP is therefore queued before the modal loop starts, and that loop dispatches it.
  Results().SetOpenContactHandler([this, open = Results().GetOpenContactHandler()](HWND view, int itemIndex) {
    dialogStep->Post();
    open(view, itemIndex);
  });
  const auto& first = Results().GetHitList().front();
  TKW::UI::Rect view = Results().GetRect();
  std::u16string expected = first.result->contact->name;
  // The hit rect is relative to the view, so the view's top is added. The tap is 60 pixels in, at
  // the first hit's vertical middle.
  Tap(view.left + 60, view.top + (first.rect.top + first.rect.bottom) / 2);
  EXPECT_EQ(title, expected);
  // The step's tap on "Return" closed the dialog before Tap returned.
  EXPECT_EQ(FindWindowW(nullptr, u"Contact details"), nullptr);
}

TEST_F(MainWindowTest, OpenPocketOutlookAndNewContactStartTheDevicesContactsApplication) {
  // A stand-in for the device's contacts application that writes down its command line.
  fsys::path report = platform::testing::NewTempDir("outlook") / "args.txt";
  // The script goes where the program starts the device's contacts application, under the device
  // files root. It appends each command line it gets to the report file, and owner_all makes it
  // executable.
  fsys::path program = platform::machine::Machine::Device().FilesRoot() / "Windows" / "poutlook.exe";
  platform::testing::WriteFileBytes(program, "#!/bin/sh\necho \"$@\" >> '" + report.string() + "'\n");
  fsys::permissions(program, fsys::perms::owner_all);
  Start();
  // Both commands are posted before one Pump. The two report lines are searched for separately, so
  // their order does not matter.
  PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_OPEN_OUTLOOK, 0);
  PostMessageW(Main().GetHwnd(), WM_COMMAND, IDM_NEW_CONTACT, 0);
  Pump();
  std::string lines;
  // Polls every 20 ms for up to 1500 rounds (30 seconds) until the second command line shows up,
  // since each start runs as its own process.
  for (int i = 0; i < 1500 && lines.find("contacts -new\n") == std::string::npos; ++i) {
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
  // Polls up to 30 seconds, pumping each time, until the store's notification has reached the
  // window and the list has reloaded.
  for (int i = 0; i < 1500 && Names().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Pump();
  }
  // The list is sorted by family name, so Bell comes before Smith.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Bell, Alexander", u"Smith, John"}));
  // The remote kinds are answered the same way.
  fsys::remove(ContactsDir() / "a.vcf");
  fsys::remove(ContactsDir() / "b.vcf");
  // The files are removed without waiting for a notification. Posting the remote-delete message
  // directly shows that this kind also reloads, leaving both the view and the shared contact list
  // empty.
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
  // While the application lives, CurrentSettings points at its settings. After Close and
  // destruction it is null again.
  EXPECT_EQ(CurrentSettings(), &app->GetSettings());
  EXPECT_EQ(app->GetKeyboard().GetRow(1),
            (std::vector<char16_t>{u'a', u'o', u'e', u'u', u'i', u'd', u'h', u't', u'n', u's'}));
  app->Close();
  app.reset();
  EXPECT_EQ(CurrentSettings(), nullptr);

  // A layout file that does not exist gives the error box at start, and the built-in rows are
  // used.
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
  // The next component id is recorded first. Any id the second main window takes during its failed
  // construction is then at or above it.
  const std::int32_t nextId = TKW::UI::ComponentRegistry::Instance().NextId();
  // A second application in the same process throws, and it brings the first main window back to
  // the front over the other window.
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
  // Close destroys the main window and its menu bar and posts WM_QUIT with code 0. Only WM_QUIT is
  // peeked, so nothing else is removed from the queue.
  app->Close();
  EXPECT_FALSE(IsWindow(main));
  EXPECT_FALSE(IsWindow(bar));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);
}

TEST(Entry, TheHandlersAnswerEachKindOfFailureInTheirOrder) {
  // Each case gives a body, the value RunGuarded must return, and the message-box line expected on
  // stderr. An empty line means no message box at all.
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
    // A normal end returns the body's value. Each exception case returns 0: another instance ends
    // silently, while the program's and I/O exceptions show their own text. A std::runtime_error
    // shows only the generic std::exception text, not its message.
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
  // The same class registered a second time fails, and the failure is shown as a message box.
  EXPECT_FALSE(RegisterWindowClass(GetModuleHandleW(nullptr)));  // already there
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("messagebox: Error!\tWindow classes Registration Failed!"),
            std::string::npos);
}

// --- the program itself ---

HWND WaitForMainWindow() {
  // Waits up to 500 rounds of 20 ms (10 seconds) for a top-level window of class WndComponent
  // titled Brindle.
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
  // The first process forwards its output to the test's console. The second keeps its channels, so
  // its stderr can be read for a message box.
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
  // The second start must finish on its own within 20 seconds, with exit code 0 and no message
  // box, while the first keeps running.
  ASSERT_TRUE(second.waitForFinished(20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(second.readAllStandardError().toStdString().find("messagebox:"), std::string::npos);
  EXPECT_EQ(first.state(), QProcess::Running);

  // WM_CLOSE to the found window ends the first process normally with exit code 0.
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
  // The demo types "jo" and saves the screen to the last argument. Its output reports 2 typed
  // groups and 6 listed contacts, Johnson, Anna among them.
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

TEST(Program, TheDemoOpensAFoundContactSendsItAnSmsAndCallsItsMobile) {
  platform::contacts::ImportVCards(ContactsDir(), platform::testing::ReadFileBytes(SAMPLE_CONTACTS), 65001);
  fsys::path shot = platform::testing::ScratchDir() / "demo_actions.png";
  QProcess demo;
  // "--open 1" opens the list entry that turns out to be Borg, Bjorn. The two actions run in the
  // order given. The contact picture is saved next to the shot, with "-contact" added to its name.
  demo.start(QStringLiteral(BRINDLE_DEMO_PATH),
             {QStringLiteral("--type"), QStringLiteral("jo"), QStringLiteral("--open"), QStringLiteral("1"),
              QStringLiteral("--action"), QStringLiteral("Send SMS"), QStringLiteral("--action"),
              QStringLiteral("Call mobile"), QString::fromStdString(shot.string())});
  ASSERT_TRUE(demo.waitForFinished(30000));
  std::string out = demo.readAllStandardOutput().toStdString();
  ASSERT_EQ(demo.exitCode(), 0) << out << demo.readAllStandardError().toStdString();
  EXPECT_NE(out.find("opened Borg, Bjorn\ntapped Send SMS\ntapped Call mobile\n"), std::string::npos) << out;
  EXPECT_TRUE(fsys::exists(platform::testing::ScratchDir() / "demo_actions-contact.png"));

  // The messaging application queued the text in the SMS store's Outbox (tmail list shows it)...
  std::string listed;
  // The outbox is listed again every 20 ms, up to 1500 times, until the message to Bjorn's mobile
  // number appears.
  for (int i = 0; i < 1500 && listed.find("Bjorn Borg <+46 8 123 456>") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QProcess tmail;
    tmail.start(QStringLiteral(TMAIL_PATH), {QStringLiteral("list"), QStringLiteral("SMS\\Outbox")});
    ASSERT_TRUE(tmail.waitForFinished(10000));
    listed = tmail.readAllStandardOutput().toStdString();
  }
  EXPECT_NE(listed.find("Bjorn Borg <+46 8 123 456>"), std::string::npos) << listed;
  // ... and the phone logged the call to the mobile number (cemachine --device calls shows it).
  QProcess calls;
  calls.start(QStringLiteral(CEMACHINE_PATH), {QStringLiteral("--device"), QStringLiteral("calls")});
  ASSERT_TRUE(calls.waitForFinished(10000));
  std::string log = calls.readAllStandardOutput().toStdString();
  EXPECT_EQ(calls.exitCode(), 0) << calls.readAllStandardError().toStdString();
  // The call log is tab separated, so the number must stand between tabs.
  EXPECT_NE(log.find("\t+46 8 123 456\t"), std::string::npos) << log;
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    fsys::create_directories(dir);
    fsys::copy_file(platform::testing::ScratchDir() / "demo_actions-contact.png", fsys::path(dir) / "demo_contact.png",
                    fsys::copy_options::overwrite_existing);
  }
}

TEST(Program, TheDemoSendsTheOwnPositionWithShortLinksAsAnSms) {
  platform::contacts::ImportVCards(ContactsDir(), platform::testing::ReadFileBytes(SAMPLE_CONTACTS), 65001);
  fsys::path log = platform::testing::NewTempDir("nmea") / "north.nmea";
  // The log repeats the same fix 40 times at 59.9 and 10.75, so the reported position cannot
  // change during the run.
  platform::testing::WriteFileBytes(
      log, platform::gps::testing::NmeaLog(std::vector<platform::gps::testing::Fix>(40, {59.9, 10.75, 8})));
  platform::gps::testing::Gpsd gpsd = platform::gps::testing::Gpsd::Replaying(log);
  ASSERT_TRUE(gpsd.Running());
  std::atomic<int> shortened{0};
  // Each connection reads one line and answers with a link numbered by the counter. The first
  // request gets /1 and the second /2, which is how the expected message tells the PC link from
  // the mobile one.
  platform::net::testing::ScriptServer shortener([&](platform::net::testing::ServerConnection& c) {
    c.ReadLine();
    c.Send("notlong URL: <a href=\"http://s.example/" + std::to_string(++shortened) + "\">");
    c.Close();
  });
  // The device settings point at the replaying gpsd and report a connection. The registry value
  // sends the program's link requests to the local server.
  platform::machine::Machine::Device().SetSetting("gpsd", gpsd.Address());
  platform::machine::Machine::Device().SetSetting("connmgr", "connected");
  ASSERT_EQ(RegistrySetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brindle", u"ShortenerHost",
                              platform::text::Utf8ToWide("127.0.0.1:" + shortener.PortText()).c_str()),
            S_OK);
  fsys::path shot = platform::testing::ScratchDir() / "demo_position.png";
  QProcess demo;
  demo.start(QStringLiteral(BRINDLE_DEMO_PATH),
             {QStringLiteral("--type"), QStringLiteral("jo"), QStringLiteral("--open"), QStringLiteral("1"),
              QStringLiteral("--action"), QStringLiteral("Send position"), QStringLiteral("--position-action"),
              QStringLiteral("Send position and map link in SMS"), QString::fromStdString(shot.string())});
  // Up to 90 seconds, since the demo waits for a fix and for two link requests.
  ASSERT_TRUE(demo.waitForFinished(90000));
  std::string out = demo.readAllStandardOutput().toStdString();
  ASSERT_EQ(demo.exitCode(), 0) << out << demo.readAllStandardError().toStdString();
  EXPECT_NE(out.find("position: Finished! I know where you are!\ntapped Send position and map link in SMS\n"),
            std::string::npos)
      << out;
  std::string listed;
  for (int i = 0; i < 1500 && listed.find("Bjorn Borg <+46 8 123 456>") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QProcess tmail;
    tmail.start(QStringLiteral(TMAIL_PATH), {QStringLiteral("list"), QStringLiteral("SMS\\Outbox")});
    ASSERT_TRUE(tmail.waitForFinished(10000));
    listed = tmail.readAllStandardOutput().toStdString();
  }
  ASSERT_NE(listed.find("Bjorn Borg <+46 8 123 456>"), std::string::npos) << listed;
  QProcess show;
  // The first 58 characters of the listing's second line are passed to tmail show to print that
  // message.
  show.start(QStringLiteral(TMAIL_PATH), {QStringLiteral("show"), QString::fromStdString(listed.substr(listed.find('\n') + 1, 58))});
  ASSERT_TRUE(show.waitForFinished(10000));
  std::string message = show.readAllStandardOutput().toStdString();
  EXPECT_NE(message.find("I'm here: 59.900000N, 10.750000E. Link to map (open on PC): http://s.example/1 Link to map "
                         "(open on mobile): http://s.example/2 Message sent by Brindle."),
            std::string::npos)
      << message;
  // The demo writes the position screen next to the shot, with "-position" added to its name. It
  // is copied as demo_position.png when CESUITE_SCREENSHOTS is set.
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    fsys::create_directories(dir);
    fsys::copy_file(platform::testing::ScratchDir() / "demo_position-position.png", fsys::path(dir) / "demo_position.png",
                    fsys::copy_options::overwrite_existing);
  }
}

}  // namespace
