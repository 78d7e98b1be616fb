// The send-position dialog with a gpsd of the test's own replaying NMEA logs and a link
// shortener on loopback: the states the status line goes through, the first fix only, the
// links, the send buttons and what they queue, and closing before any fix.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "brindle/core/program.h"
#include "brindle/core/resource.h"
#include "brindle/framework/tests/component_testing.h"
#include "brindle/positioning/sendpositiondialog.h"
#include "platform/contacts/contacts.h"
#include "platform/contacts/store.h"
#include "platform/gps/testing/gpsd_runner.h"
#include "platform/machine/machine.h"
#include "platform/mapi/mapi.h"
#include "platform/net/testing/test_server.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"

using namespace BRN;
using namespace BRN::UI;
using namespace platform::win;
namespace fsys = std::filesystem;
using platform::gps::testing::Fix;
using platform::gps::testing::Gpsd;
using platform::machine::Machine;
using platform::net::testing::ScriptServer;
using platform::net::testing::ServerConnection;

namespace {

std::string Shot(const std::string& name) {
  fsys::path scratch = platform::testing::ScratchDir() / (name + ".png");
  EXPECT_TRUE(SaveScreenshot(scratch.string()));
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    fsys::create_directories(dir);
    fsys::copy_file(scratch, fsys::path(dir) / (name + ".png"), fsys::copy_options::overwrite_existing);
  }
  return scratch.string();
}

std::u16string Text(HWND dialog, int id) {
  char16_t text[512] = {};
  GetDlgItemTextW(dialog, id, text, 512);
  return text;
}

// Runs the queue until a condition holds (bounded: 20 seconds).
bool PumpUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    DispatchPending();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void TapWindow(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  InjectMouse(WM_LBUTTONDOWN, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  InjectMouse(WM_LBUTTONUP, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  DispatchPending();
}

class TestDialog : public SendPositionDialog {
 public:
  using SendPositionDialog::SendPositionDialog;
  std::function<void(TestDialog&)> act;
  HWND Window() const { return hwnd; }
  void OnInitDialog() override {
    SendPositionDialog::OnInitDialog();
    PostMessageW(hwnd, WM_APP, 0, 0);
  }
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_APP && act) {
      auto step = std::move(act);
      act = nullptr;
      step(*this);
      return 0;
    }
    return SendPositionDialog::WindowProc(window, message, wParam, lParam);
  }
};

// A link shortener that gives /1, /2, ... for each request.
class Shortener {
 public:
  Shortener()
      : server([this](ServerConnection& c) {
          c.ReadLine();
          int n = ++count;
          c.Send("<html>notlong URL: <a href=\"http://s.example/" + std::to_string(n) + "\">x</a></html>");
          c.Close();
        }) {}
  std::string Host() const { return "127.0.0.1:" + server.PortText(); }
  std::atomic<int> count{0};
  ScriptServer server;
};

class SendPositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TKW::UI::test_support::RegisterComponentClass();
    PrepareProgramDirectory();
    fsys::path program = Machine::Device().FilesRoot() / "Windows" / "tmail.exe";
    fsys::create_directories(program.parent_path());
    platform::testing::WriteFileBytes(program, std::string("#!/bin/sh\nexec '") + TMAIL_PATH + "' \"$@\"\n");
    fsys::permissions(program, fsys::perms::owner_all);
    Machine::Device().SetSetting("connmgr", "waiting,connected");
    frame.Create();
  }
  void TearDown() override {
    DestroyWindow(frame.GetHwnd());
    DispatchPending();
    TKW::UI::HoverComponent = nullptr;
  }
  void UseShortener(const std::string& host) {
    RegistrySetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Brindle", u"ShortenerHost",
                      platform::text::Utf8ToWide(host).c_str());
  }
  // The contact of a card.
  std::unique_ptr<platform::contacts::Contact> Contact(const std::string& card) {
    platform::testing::WriteFileBytes(platform::contacts::ContactsFolder(Machine::Device().Root()) / "c.vcf", card);
    std::unique_ptr<platform::contacts::Application> app;
    platform::contacts::Application::Create(app);
    app->Logon(nullptr);
    std::unique_ptr<platform::contacts::Folder> folder;
    app->GetDefaultFolder(platform::contacts::olFolderContacts, folder);
    std::unique_ptr<platform::contacts::Items> items;
    folder->GetItems(items);
    std::unique_ptr<platform::contacts::Contact> contact;
    items->Item(1, contact);
    return contact;
  }
  std::filesystem::path Log(const std::vector<Fix>& fixes) {
    fsys::path file = platform::testing::NewTempDir("nmea") / "log.nmea";
    platform::testing::WriteFileBytes(file, platform::gps::testing::NmeaLog(fixes));
    return file;
  }

  TKW::UI::test_support::TopLevelComponent frame{u"Contact"};
};

const char* kCard =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;John;;;\r\nTEL;TYPE=CELL:+4711111111\r\n"
    "EMAIL:john@example.org\r\nEND:VCARD\r\n";

TEST_F(SendPositionTest, TheFirstFixIsShownLinkedShortenedAndSentAsAnSms) {
  // Cycles without satellites first (ignored), then the fix, then another place (ignored).
  std::vector<Fix> fixes(3, Fix{1.0, 1.0, 0});
  fixes.insert(fixes.end(), 6, Fix{59.9, 10.75, 8});
  fixes.insert(fixes.end(), 20, Fix{48.0, 2.0, 9});
  Gpsd gpsd = Gpsd::Replaying(Log(fixes));
  Machine::Device().SetSetting("gpsd", gpsd.Address());
  Shortener shortener;
  UseShortener(shortener.Host());
  auto contact = Contact(kCard);
  ASSERT_TRUE(contact);
  TestDialog dialog(contact.get());
  dialog.act = [&](TestDialog& d) {
    HWND h = d.Window();
    EXPECT_EQ(Text(h, IDC_GPS_STATUS), u"Initializing GPS...");
    EXPECT_EQ(Text(h, IDC_GPS_POSITION), u"Not found yet");
    DispatchPending();
    Shot("send_position_initializing");
    ASSERT_TRUE(PumpUntil([&] { return Text(h, IDC_GPS_STATUS) == u"Finished! I know where you are!"; }));
    EXPECT_EQ(Text(h, IDC_GPS_POSITION), u"59.900000N\r\n10.750000E");
    EXPECT_EQ(d.GetPcLink(), u"http://s.example/1");
    EXPECT_EQ(d.GetMobileLink(), u"http://s.example/2");
    EXPECT_EQ(Text(h, IDC_MAP_LINK), u"http://s.example/1");
    ASSERT_NE(d.GetSmsButton(), nullptr);
    ASSERT_NE(d.GetEmailButton(), nullptr);
    RECT sms, email, dlg;
    GetWindowRect(d.GetSmsButton()->GetHwnd(), &sms);
    GetWindowRect(d.GetEmailButton()->GetHwnd(), &email);
    GetWindowRect(h, &dlg);
    EXPECT_EQ(sms.top - dlg.top, 180);
    EXPECT_EQ(email.top - dlg.top, 220);
    // Later fixes change nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    DispatchPending();
    EXPECT_EQ(Text(h, IDC_GPS_POSITION), u"59.900000N\r\n10.750000E");
    Shot("send_position_finished");
    TapWindow(d.GetSmsButton()->GetHwnd());
    EndDialog(h, 0);
  };
  dialog.DoModal(frame.GetHwnd());
  EXPECT_EQ(dialog.Message(),
            u"I'm here: 59.900000N, 10.750000E. Link to map (open on PC): http://s.example/1 Link to map (open on "
            u"mobile): http://s.example/2 Message sent by Brindle.");
  // The messaging application queued it for the contact.
  std::string listed;
  for (int i = 0; i < 1500 && listed.find("John Smith <+4711111111>") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    listed = platform::testing::RunProgram({TMAIL_PATH, "list", "SMS\\Outbox"}).out;
  }
  EXPECT_NE(listed.find("John Smith <+4711111111>"), std::string::npos) << listed;
}

TEST_F(SendPositionTest, ASouthernWesternFixPrintsNegativeNumbersAndAFailedShorteningKeepsLongLinks) {
  Gpsd gpsd = Gpsd::Replaying(Log(std::vector<Fix>(30, Fix{-33.8568, -70.5, 5})));
  Machine::Device().SetSetting("gpsd", gpsd.Address());
  ScriptServer closing([](ServerConnection& c) {
    c.ReadLine();
    c.Close();
  });
  UseShortener("127.0.0.1:" + closing.PortText());
  auto contact = Contact("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane;;;\r\nEMAIL:jane@example.org\r\nEND:VCARD\r\n");
  TestDialog dialog(contact.get());
  ::testing::internal::CaptureStderr();
  dialog.act = [&](TestDialog& d) {
    HWND h = d.Window();
    ASSERT_TRUE(PumpUntil([&] { return Text(h, IDC_GPS_STATUS) == u"Finished! I know where you are!"; }));
    EXPECT_EQ(Text(h, IDC_GPS_POSITION), u"-33.856800N\r\n-70.500000E");
    EXPECT_EQ(Text(h, IDC_MAP_LINK).rfind(u"http://maps.example.org/maps?hl=en&q=-33.856800,-70.500000&z=12", 0), 0u);
    EXPECT_EQ(d.GetSmsButton(), nullptr);  // no mobile number
    ASSERT_NE(d.GetEmailButton(), nullptr);
    RECT email, dlg;
    GetWindowRect(d.GetEmailButton()->GetHwnd(), &email);
    GetWindowRect(h, &dlg);
    EXPECT_EQ(email.top - dlg.top, 180);
    DispatchPending();
    Shot("send_position_long_links");
    TapWindow(d.GetReturnButton()->GetHwnd());
  };
  EXPECT_EQ(dialog.DoModal(frame.GetHwnd()), 16);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("messagebox: Short link failed\tCouldn't make a short map link. You will get a long link."),
            std::string::npos)
      << err;
  EXPECT_NE(dialog.Message().find(u"I'm here: -33.856800N, -70.500000E."), std::u16string::npos);
}

TEST_F(SendPositionTest, AGpsdWithoutDeviceSaysSoAndNoGpsdLeavesTheFirstTexts) {
  auto contact = Contact(kCard);
  {
    Gpsd gpsd = Gpsd::WithoutDevice();
    Machine::Device().SetSetting("gpsd", gpsd.Address());
    TestDialog dialog(contact.get());
    dialog.act = [&](TestDialog& d) {
      HWND h = d.Window();
      EXPECT_TRUE(PumpUntil([&] { return Text(h, IDC_GPS_STATUS) == u"No GPS hardware found!"; }));
      Shot("send_position_no_hardware");
      TapWindow(d.GetReturnButton()->GetHwnd());
    };
    EXPECT_EQ(dialog.DoModal(frame.GetHwnd()), 16);
  }
  Machine::Device().SetSetting("gpsd", "127.0.0.1:1");
  {
    TestDialog dialog(contact.get());
    dialog.act = [&](TestDialog& d) {
      HWND h = d.Window();
      for (int i = 0; i < 20; ++i) {
        DispatchPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(Text(h, IDC_GPS_STATUS), u"Initializing GPS...");
      EXPECT_EQ(Text(h, IDC_GPS_POSITION), u"Not found yet");
      TapWindow(d.GetReturnButton()->GetHwnd());
    };
    EXPECT_EQ(dialog.DoModal(frame.GetHwnd()), 16);
  }
  // The reader went with the dialog: a new one can start.
  struct Sink : Positioning::IGPSSink {
    void OnPosition(platform::gps::GPS_POSITION) override {}
    void OnDeviceState(platform::gps::GPS_DEVICE) override {}
  } sink;
  EXPECT_EQ(Positioning::StartGps(&sink), S_OK);
  EXPECT_EQ(Positioning::StartGps(&sink), static_cast<HRESULT>(0x80070057u));
  EXPECT_EQ(Positioning::StopGps(), S_OK);
  EXPECT_EQ(Positioning::StopGps(), static_cast<HRESULT>(0x80070057u));
  EXPECT_EQ(Positioning::StartGps(nullptr), static_cast<HRESULT>(0x80070057u));
}

}  // namespace
