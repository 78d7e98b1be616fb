// The contact's action dialog driven offscreen with taps where its buttons are: the grid in
// both orientations, each action's effect on the device (a call in the call log, a message in
// the right store's Outbox through the messaging application, the contact's card window),
// the command line's quoting, and the picture button's painting.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brindle/actions/contactdialog.h"
#include "brindle/actions/messaging.h"
#include "brindle/core/log.h"
#include "brindle/core/program.h"
#include "brindle/core/resource.h"
#include "brindle/core/settings.h"
#include "brindle/framework/tests/component_testing.h"
#include "brindle/search/contactlist.h"
#include "platform/contacts/store.h"
#include "platform/machine/machine.h"
#include "platform/mapi/mapi.h"
#include "platform/phone/phone.h"
#include "platform/programs/programs.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"

using namespace BRN;
using namespace BRN::UI;
using namespace TKW::UI;
using namespace platform::win;
namespace fsys = std::filesystem;
namespace mapi = platform::mapi;
using platform::machine::Machine;

namespace {

// The contacts folder under the device machine's root. TearDown removes it after each test.
fsys::path ContactsDir() { return platform::contacts::ContactsFolder(Machine::Device().Root()); }

// Copies the screenshot to CESUITE_SCREENSHOTS only when that variable is set and not empty. It
// returns the scratch path, which the pixel test reads with QImage.
std::string Shot(const std::string& name) {
  fsys::path scratch = platform::testing::ScratchDir() / (name + ".png");
  EXPECT_TRUE(SaveScreenshot(scratch.string()));
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    fsys::create_directories(dir);
    fsys::copy_file(scratch, fsys::path(dir) / (name + ".png"), fsys::copy_options::overwrite_existing);
  }
  return scratch.string();
}

void Pump() {
  // Three rounds, so that messages posted while handling earlier ones also run. An example is the
  // WM_COMMAND a button posts on its button-up.
  for (int i = 0; i < 3; ++i) DispatchPending();
}

void TapWindow(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  // Presses and releases at the window's centre in screen coordinates. The release is what makes
  // the button post its command.
  InjectMouse(WM_LBUTTONDOWN, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  InjectMouse(WM_LBUTTONUP, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// A card of version 3.0 with the fields the dialog reads.
std::string Card(const std::string& family, const std::string& given, const std::string& mobile,
                 const std::string& home = "", const std::string& work = "", const std::string& email = "") {
  // The N field holds family;given, which gives FileAs "Smith, John". Empty optional fields are
  // left out, so the dialog gets no button for them.
  std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + family + ";" + given + ";;;\r\n";
  if (!mobile.empty()) card += "TEL;TYPE=CELL:" + mobile + "\r\n";
  if (!home.empty()) card += "TEL;TYPE=HOME:" + home + "\r\n";
  if (!work.empty()) card += "TEL;TYPE=WORK:" + work + "\r\n";
  if (!email.empty()) card += "EMAIL;TYPE=INTERNET:" + email + "\r\n";
  return card + "END:VCARD\r\n";
}

// The dialog with a step of the test's own run inside its loop, once it is shown.
class TestContactDialog : public ContactDialog {
 public:
  using ContactDialog::ContactDialog;
  // Runs inside the dialog's modal loop, once the dialog is shown.
  std::function<void(TestContactDialog&)> act;
  HWND Window() const { return hwnd; }
  // Finds a button by caption; it gives nullptr when the dialog did not create that button.
  PictureTextButton* Button(const std::u16string& caption) const {
    for (PictureTextButton* b : GetLayoutOrder()) {
      if (b->GetCaption() == caption) return b;
    }
    return nullptr;
  }
  std::vector<std::u16string> Captions() const {
    std::vector<std::u16string> captions;
    for (PictureTextButton* b : GetLayoutOrder()) captions.push_back(b->GetCaption());
    return captions;
  }
  void OnInitDialog() override {
    ContactDialog::OnInitDialog();
    // Posted rather than called, so act runs only after initialisation, once the modal loop is
    // dispatching and the buttons are created and laid out.
    PostMessageW(hwnd, WM_APP, 0, 0);
  }
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    // WM_APP is taken only when act is set; everything else goes to the real dialog.
    if (message == WM_APP && act) {
      act(*this);
      return 0;
    }
    return ContactDialog::WindowProc(window, message, wParam, lParam);
  }
};

// A button's place in the dialog's client area.
RECT PlaceOf(const TestContactDialog& dialog, const PictureTextButton* button) {
  RECT b, d;
  GetWindowRect(button->GetHwnd(), &b);
  GetWindowRect(dialog.Window(), &d);
  // The difference between the two screen rectangles. The tests compare it with the numbers Layout
  // computes.
  return RECT{b.left - d.left, b.top - d.top, b.right - d.left, b.bottom - d.top};
}

std::vector<platform::phone::CallRecord> CallLog() {
  fsys::path file = platform::phone::CallLogPath(Machine::Device().Root());
  // No log file means no calls. SetUp deletes the file, so only this test's calls are counted.
  if (!fsys::exists(file)) return {};
  std::string error;
  auto records = platform::phone::ParseCallLog(platform::testing::ReadFileBytes(file), error);
  EXPECT_TRUE(records) << error;
  return records ? *records : std::vector<platform::phone::CallRecord>{};
}

struct Queued {
  std::u16string displayName;
  std::u16string address;
};

// The recipients of the messages in a store's Outbox.
std::vector<Queued> OutboxRecipients(const std::u16string& storeName) {
  // Walks the stores table one row at a time until a store's display name matches. It opens that
  // store's Outbox through PR_IPM_OUTBOX_ENTRYID and collects the recipients of every message in
  // batches. Any failure stops the walk and returns what was found so far. A missing store gives
  // an empty list.
  std::vector<Queued> found;
  std::unique_ptr<mapi::Session> session;
  std::unique_ptr<mapi::Table> stores;
  if (mapi::FAILED(mapi::MAPIInitialize()) || mapi::FAILED(mapi::MAPILogonEx(session)) ||
      mapi::FAILED(session->GetMsgStoresTable(0, stores))) {
    return found;
  }
  stores->SetColumns({mapi::PR_DISPLAY_NAME, mapi::PR_ENTRYID});
  for (;;) {
    mapi::SRowSet rows;
    if (mapi::FAILED(stores->QueryRows(1, 0, rows)) || rows.empty()) break;
    // A row without a name or an entry ID is skipped, and the next row is queried.
    if (!rows[0][0].Unicode() || *rows[0][0].Unicode() != storeName || !rows[0][1].Bin()) continue;
    std::unique_ptr<mapi::MsgStore> store;
    if (mapi::FAILED(session->OpenMsgStore(*rows[0][1].Bin(), 0, store))) break;
    std::vector<mapi::SPropValue> ids;
    store->GetProps({mapi::PR_IPM_OUTBOX_ENTRYID}, 0, ids);
    std::unique_ptr<mapi::Folder> outbox;
    if (!ids[0].Bin() || mapi::FAILED(store->OpenEntry(*ids[0].Bin(), 0, outbox))) break;
    std::unique_ptr<mapi::Table> contents;
    if (mapi::FAILED(outbox->GetContentsTable(0, contents))) break;
    contents->SetColumns({mapi::PR_ENTRYID});
    mapi::SRowSet messages;
    while (!mapi::FAILED(contents->QueryRows(20, 0, messages)) && !messages.empty()) {
      for (const auto& m : messages) {
        std::unique_ptr<mapi::Message> message;
        if (!m[0].Bin() || mapi::FAILED(store->OpenEntry(*m[0].Bin(), 0, message))) continue;
        std::unique_ptr<mapi::Table> recipients;
        if (mapi::FAILED(message->GetRecipientTable(0, recipients))) continue;
        recipients->SetColumns({mapi::PR_DISPLAY_NAME, mapi::PR_EMAIL_ADDRESS});
        mapi::SRowSet r;
        while (!mapi::FAILED(recipients->QueryRows(10, 0, r)) && !r.empty()) {
          for (const auto& row : r) {
            found.push_back({row[0].Unicode() ? *row[0].Unicode() : u"", row[1].Unicode() ? *row[1].Unicode() : u""});
          }
        }
      }
    }
    // Only the first store with a matching name is read.
    break;
  }
  return found;
}

// Waits (bounded) until the messaging application has queued a message to an address in a
// store; gives its recipient's display name, or nothing.
std::optional<std::u16string> WaitForQueued(const std::u16string& storeName, const std::u16string& address) {
  // The messaging application runs as a separate process, so the test polls up to 500 times, 20 ms
  // apart.
  for (int i = 0; i < 500; ++i) {
    for (const Queued& q : OutboxRecipients(storeName)) {
      if (q.address == address) return q.displayName;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::RegisterComponentClass();
    PrepareProgramDirectory();
    // The device's messaging application: our tmail, queueing at once (tests run unattended).
    fsys::path program = Machine::Device().FilesRoot() / "Windows" / "tmail.exe";
    fsys::create_directories(program.parent_path());
    // A shell script at the device path that ComposeMessage starts. It passes every argument
    // through to the tmail built with the tests.
    platform::testing::WriteFileBytes(program, std::string("#!/bin/sh\nexec '") + TMAIL_PATH + "' \"$@\"\n");
    // owner_all makes the script executable.
    fsys::permissions(program, fsys::perms::owner_all);
    fsys::remove(platform::phone::CallLogPath(Machine::Device().Root()));
    frame.Create();
  }
  void TearDown() override {
    ContactList::Instance().Unload();
    fsys::remove_all(ContactsDir());
    // Turns the screen back to 240 by 320 after a landscape test, so the next test starts in
    // portrait.
    if (ScreenWidth() != 240) SetScreenSize(240, 320);
    DestroyWindow(frame.GetHwnd());
    Pump();
    // Clears the global hover component and the published settings so they do not carry over into
    // the next test.
    HoverComponent = nullptr;
    PublishSettings(nullptr);
  }
  void Load(const std::string& cards) {
    platform::testing::WriteFileBytes(ContactsDir() / "people.vcf", cards);
    // The list is loaded from the written cards. These tests use index 1 for their single card.
    ContactList::Instance().Load(frame.GetHwnd());
  }
  // Returns the value the dialog ended with. Tapping Return gives 16; tests that call EndDialog
  // themselves pass 0.
  INT_PTR Run(TestContactDialog& dialog) { return dialog.DoModal(frame.GetHwnd()); }

  test_support::TopLevelComponent frame{u"Results"};
};

TEST_F(ActionsTest, AContactWithEverythingGetsEightButtonsInFourRowsOfTwo) {
  Load(Card("Smith", "John", "+4711111111", "+4722222222", "+4733333333", "john@example.org"));
  for (bool landscape : {false, true}) {
    if (landscape) SetScreenSize(320, 240);
    TestContactDialog dialog(1);
    dialog.act = [landscape](TestContactDialog& d) {
      const std::vector<std::u16string> captions = {u"Call mobile", u"Send SMS",      u"Call home",  u"Call work",
                                                    u"Send email",  u"Send position", u"In Outlook", u"Return"};
      EXPECT_EQ(d.Captions(), captions);
      const std::vector<std::u16string> subtitles = {u"+4711111111",      u"+4711111111",     u"+4722222222",
                                                     u"+4733333333",      u"john@example.org", u"My GPS position",
                                                     u"Smith, John",      u"Back to search"};
      for (std::size_t i = 0; i < subtitles.size(); ++i) {
        EXPECT_EQ(d.GetLayoutOrder()[i]->GetSubtitle(), subtitles[i]) << i;
        EXPECT_NE(d.GetLayoutOrder()[i]->GetBitmap(), nullptr) << i;
      }
      // 240 by 294 (portrait) or 320 by 214 below the task bar.
      const int width = landscape ? 157 : 117;
      // These are Layout's centre minus half the button width: 60 - 58 and 180 - 58 in portrait,
      // 80 - 78 and 240 - 78 in landscape.
      const int xs[2] = {landscape ? 2 : 2, landscape ? 162 : 122};
      const int top = landscape ? 30 : 45;
      for (std::size_t i = 0; i < 8; ++i) {
        RECT r = PlaceOf(d, d.GetLayoutOrder()[i]);
        EXPECT_EQ(r.left, xs[i % 2]) << i;
        EXPECT_EQ(r.right - r.left, width) << i;
        EXPECT_EQ(r.top, top + static_cast<int>(i / 2) * 40) << i;
        EXPECT_EQ(r.bottom - r.top, 36) << i;
      }
      char16_t name[64] = {};
      GetDlgItemTextW(d.Window(), IDC_CONTACT_NAME, name, 64);
      EXPECT_EQ(std::u16string(name), u"Smith, John");
      Pump();
      Shot(landscape ? "contact-dialog-landscape" : "contact-dialog");
      TapWindow(d.Button(u"Return")->GetHwnd());
    };
    // The dialog runs once per orientation.
    EXPECT_EQ(Run(dialog), 16) << landscape;
  }
}

TEST_F(ActionsTest, AContactWithOnlyANameGetsThreeButtonsAndTurningTheScreenMovesThem) {
  // A card with only a name: no numbers and no e-mail address.
  Load("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Nobody;;;;\r\nEND:VCARD\r\n");
  TestContactDialog dialog(1);
  dialog.act = [](TestContactDialog& d) {
    EXPECT_EQ(d.Captions(), (std::vector<std::u16string>{u"Send position", u"In Outlook", u"Return"}));
    const int expected[3][2] = {{2, 45}, {122, 45}, {2, 85}};
    for (int i = 0; i < 3; ++i) {
      RECT r = PlaceOf(d, d.GetLayoutOrder()[static_cast<std::size_t>(i)]);
      EXPECT_EQ(r.left, expected[i][0]) << i;
      EXPECT_EQ(r.top, expected[i][1]) << i;
    }
    // Turning the screen while the dialog is open. Pump lets the resize reach OnSize, which calls
    // Layout again. The third button moves to the second row at top + 40.
    SetScreenSize(320, 240);
    Pump();
    const int turned[3][2] = {{2, 30}, {162, 30}, {2, 70}};
    for (int i = 0; i < 3; ++i) {
      RECT r = PlaceOf(d, d.GetLayoutOrder()[static_cast<std::size_t>(i)]);
      EXPECT_EQ(r.left, turned[i][0]) << i;
      EXPECT_EQ(r.top, turned[i][1]) << i;
    }
    Shot("contact-dialog-three-landscape");
    TapWindow(d.Button(u"Return")->GetHwnd());
  };
  EXPECT_EQ(Run(dialog), 16);
}

TEST_F(ActionsTest, CallButtonsPutTheRightNumberIntoTheDevicesCallLog) {
  Load(Card("Smith", "John", "+4711111111", "+4722222222", "+4733333333"));
  TestContactDialog dialog(1);
  dialog.act = [](TestContactDialog& d) {
    // Each tap places one call, so the log's entries follow the order of the taps.
    for (const char16_t* caption : {u"Call mobile", u"Call home", u"Call work"}) {
      TapWindow(d.Button(caption)->GetHwnd());
      Pump();
    }
    EndDialog(d.Window(), 0);
  };
  Run(dialog);
  auto log = CallLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].number, u"+4711111111");
  EXPECT_EQ(log[1].number, u"+4722222222");
  EXPECT_EQ(log[2].number, u"+4733333333");
  // PlaceCall passes flags 0, and the call log keeps them.
  EXPECT_EQ(log[0].flags, 0u);
}

TEST_F(ActionsTest, SendSmsAndSendEmailQueueAMessageForTheContactInTheRightStore) {
  Load(Card("Smith", "John", "+4711111111", "", "", "john@example.org"));
  Settings settings;
  settings.emailAccount = "ActiveSync";
  // The published account sends the e-mail to the ActiveSync store. The SMS goes to the SMS
  // service, whatever the settings say.
  PublishSettings(&settings);
  TestContactDialog dialog(1);
  dialog.act = [](TestContactDialog& d) {
    TapWindow(d.Button(u"Send SMS")->GetHwnd());
    Pump();
    TapWindow(d.Button(u"Send email")->GetHwnd());
    Pump();
    EndDialog(d.Window(), 0);
  };
  Run(dialog);
  // The display name is first name, a space and last name, not FileAs.
  EXPECT_EQ(WaitForQueued(u"SMS", u"+4711111111"), u"John Smith");
  EXPECT_EQ(WaitForQueued(u"ActiveSync", u"john@example.org"), u"John Smith");
}

TEST_F(ActionsTest, ARecipientWithADoubleQuoteArrivesWholeInTheMessagingApplication) {
  // Quotes in the names and a backslash before a quote in the number. All of them pass through
  // QuoteArgument and must arrive unchanged.
  Load(Card("O\"Brien", "Pat \"P\"", "+47 555\\\"1"));
  TestContactDialog dialog(1);
  dialog.act = [](TestContactDialog& d) {
    TapWindow(d.Button(u"Send SMS")->GetHwnd());
    Pump();
    EndDialog(d.Window(), 0);
  };
  Run(dialog);
  EXPECT_EQ(WaitForQueued(u"SMS", u"+47 555\\\"1"), u"Pat \"P\" O\"Brien");
}

TEST_F(ActionsTest, InOutlookShowsTheContactsCardAndSendPositionLeavesATraceLine) {
  Load(Card("Smith", "John", "+4711111111"));
  TestContactDialog dialog(1);
  dialog.act = [](TestContactDialog& d) {
    TapWindow(d.Button(u"In Outlook")->GetHwnd());
    Pump();
    // The card window opened by Display is found by its title and destroyed so it does not outlive
    // the test.
    HWND card = FindWindowW(nullptr, u"Contacts");
    EXPECT_NE(card, nullptr);
    if (card) DestroyWindow(card);
    TapWindow(d.Button(u"Send position")->GetHwnd());
    Pump();
    EndDialog(d.Window(), 0);
  };
  Run(dialog);
  // Log writes to brnlog.txt in the program directory. No runner is set here, so the trace line is
  // expected.
  std::string log = platform::testing::ReadFileBytes(HostPathOf(ProgramDirectory() + "brnlog.txt"));
  EXPECT_NE(log.find("Send position: this program has no position dialog yet"), std::string::npos) << log;
}

TEST_F(ActionsTest, SendPositionRunsThePositionDialogOverTheContactDialog) {
  Load(Card("Smith", "John", "+4711111111"));
  std::u16string seen;
  HWND parent = nullptr;
  // The runner is a process-wide static, so it is reset after the run so other tests do not see
  // it.
  SetSendPositionRunner([&](platform::contacts::Contact& contact, HWND over) {
    seen = contact.FileAs();
    parent = over;
  });
  TestContactDialog dialog(1);
  HWND dialogWindow = nullptr;
  dialog.act = [&](TestContactDialog& d) {
    dialogWindow = d.Window();
    TapWindow(d.Button(u"Send position")->GetHwnd());
    Pump();
    EndDialog(d.Window(), 0);
  };
  Run(dialog);
  SetSendPositionRunner(nullptr);
  EXPECT_EQ(seen, u"Smith, John");
  EXPECT_EQ(parent, dialogWindow);
}

TEST_F(ActionsTest, AContactThatWentAwayLeavesOnlyTheWayBack) {
  Load(Card("Smith", "John", "+4711111111"));
  // With no contact for this index, the dialog keeps only Return.
  TestContactDialog dialog(7);  // no such item
  dialog.act = [](TestContactDialog& d) {
    EXPECT_EQ(d.Captions(), std::vector<std::u16string>{u"Return"});
    TapWindow(d.Button(u"Return")->GetHwnd());
  };
  EXPECT_EQ(Run(dialog), 16);
}

TEST_F(ActionsTest, APressedButtonIsFramedAndItsPictureIsOredOntoTheBackground) {
  Load(Card("Smith", "John", "+4711111111"));
  TestContactDialog dialog(1);
  dialog.act = [](TestContactDialog& d) {
    PictureTextButton* button = d.Button(u"Call mobile");
    RECT r;
    GetWindowRect(button->GetHwnd(), &r);
    Pump();
    QImage idle(QString::fromStdString(Shot("picture-button-idle")));
    // Presses at 60 pixels from the left and at mid-height of the 36-pixel button.
    InjectMouse(WM_LBUTTONDOWN, r.left + 60, r.top + 18);
    Pump();
    EXPECT_TRUE(button->IsPressed());
    QImage pressed(QString::fromStdString(Shot("picture-button-pressed")));
    // Idle: black around the picture; pressed: the fill, the outer frame and the inner frame.
    EXPECT_EQ(QColor(idle.pixel(r.left + 100, r.top + 3)), QColor(0, 0, 0));
    EXPECT_EQ(QColor(pressed.pixel(r.left + 100, r.top + 3)), QColor(0x48, 0x50, 0x66));
    EXPECT_EQ(QColor(pressed.pixel(r.left + 100, r.top)), QColor(0x8C, 0x8C, 0x8C));
    EXPECT_EQ(QColor(pressed.pixel(r.left, r.top + 18)), QColor(0x8C, 0x8C, 0x8C));
    // The picture's black is the background's colour in both states (OR-ed, not copied).
    EXPECT_EQ(QColor(pressed.pixel(r.left + 6, r.top + 3)), QColor(0x48, 0x50, 0x66));
    EXPECT_EQ(QColor(idle.pixel(r.left + 6, r.top + 3)), QColor(0, 0, 0));
    // The caption is drawn in white beside the picture.
    bool white = false;
    // The caption starts at bitmapWidth + 10 and at y 6, so this area covers part of its glyphs.
    for (int x = r.left + 42; x < r.left + 100 && !white; ++x) {
      for (int y = r.top + 4; y < r.top + 18 && !white; ++y) white = QColor(idle.pixel(x, y)) == QColor(255, 255, 255);
    }
    EXPECT_TRUE(white);
    InjectMouse(WM_LBUTTONUP, r.left + 60, r.top + 18);
    Pump();
    EXPECT_FALSE(button->IsPressed());
    EndDialog(d.Window(), 0);
  };
  Run(dialog);
  // The press alone places no call; only the release posts the command.
  EXPECT_EQ(CallLog().size(), 1u);  // the release was the tap
}

TEST(Messaging, TheCommandLineKeepsOrdinaryTextsAsTheyAreAndQuotesWhatWouldEndAnArgument) {
  struct Case {
    const char16_t* recipient;
    const char16_t* quoted;
  } cases[] = {
      {u"John Smith<+4711111111>", u"\"John Smith<+4711111111>\""},
      {u" <123>", u"\" <123>\""},
      {u"", u"\"\""},
      {u"Pat \"P\" O<1>", u"\"Pat \\\"P\\\" O<1>\""},
      {u"a\\b", u"\"a\\b\""},
      {u"a\\\"b", u"\"a\\\\\\\"b\""},
      {u"ends\\", u"\"ends\\\\\""},
  };
  // Each case must quote as expected and split back into six arguments: -service, SMS, -to, the
  // recipient, -body and an empty body.
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteArgument(c.recipient), c.quoted);
    std::u16string line = ComposeMessageParameters(u"SMS", c.recipient);
    EXPECT_EQ(line, u"-service \"SMS\" -to " + std::u16string(c.quoted) + u" -body \"\"");
    // Read back by the device's rules, the recipient is one argument, whole.
    auto args = platform::shell::SplitCommandLine(line);
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[1], u"SMS");
    EXPECT_EQ(args[3], c.recipient);
    EXPECT_EQ(args[5], u"");
  }
  // A body (the position message) is quoted the same way.
  const std::u16string body = u"I'm \"here\": 1.0N, 2.0E \\";
  auto args = platform::shell::SplitCommandLine(ComposeMessageParameters(u"SMS", u"A B<1>", body));
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(args[3], u"A B<1>");
  EXPECT_EQ(args[5], body);
}

}  // namespace
