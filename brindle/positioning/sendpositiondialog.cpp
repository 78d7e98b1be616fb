/*
 * Connects the GPS reader, the data connection and the map-link code to the dialog's buttons. The
 * constructor starts the data connection, and OnInitDialog starts the GPS reader with the dialog
 * as its sink. The reader-thread callbacks only store the fix and post WM_COMMAND codes to the
 * dialog window. OnCommand updates the texts and, on the fix, runs GenerateLinks on the window's
 * thread. GenerateLinks waits for the connection, builds and shortens the links, and adds an SMS
 * and an e-mail button for whichever contact details exist; each button sends Message() to the
 * contact.
 */
#include "brindle/positioning/sendpositiondialog.h"

#include <cstdio>

#include "brindle/actions/messaging.h"
#include "brindle/core/exceptions.h"
#include "brindle/core/log.h"
#include "brindle/core/resource.h"
#include "brindle/core/settings.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"

namespace BRN::UI {

using namespace platform::win;

namespace {

// Treats the ASCII text from snprintf as UTF-8, which leaves it unchanged.
std::u16string Widen(const std::string& ascii) { return platform::text::Utf8ToWide(ascii); }

}  // namespace

SendPositionDialog::SendPositionDialog(platform::contacts::Contact* contact)
    : WndDialog(IDD_SEND_POSITION, IDD_SEND_POSITION), contact(contact) {
  SetBackgroundColor(0);
  SetTextColor(0xFFFFFF);
  connectionManager.Connect();  // comes up while the GPS searches
}

SendPositionDialog::~SendPositionDialog() {
  // The reader is stopped only when OnInitDialog started it. This happens before the members go
  // away, because the reader thread calls back into this object.
  if (readerStarted) Positioning::StopGps();
  connectionManager.Disconnect();
}

void SendPositionDialog::OnInitDialog() {
  returnButton = std::make_unique<PictureTextButton>(IDB_RETURN, u"Return", u"Back to contact");
  returnButton->Create(hwnd, TKW::UI::Rect{2, 140, GetWidth() - 2, 176});
  SetDlgItemTextW(hwnd, IDC_GPS_STATUS, u"Initializing GPS...");
  SetDlgItemTextW(hwnd, IDC_GPS_POSITION, u"Not found yet");
  // The dialog is its own sink, so OnPosition and OnDeviceState run on the reader thread. A failed
  // start is only logged, and the status texts stay as set above.
  HRESULT started = Positioning::StartGps(this);
  readerStarted = started == S_OK;
  if (!readerStarted) {
    char text[64];
    std::snprintf(text, sizeof text, "Could not start the GPS reader: 0x%08X", static_cast<unsigned>(started));
    Log(text);
  }
}

void SendPositionDialog::Post(WORD code) {
  // Posted, not sent, so the reader thread never touches the controls; the code waits in the
  // window's queue. The id word is 0, and the dialog's own handle as lParam lets OnCommand tell
  // these codes from real controls.
  PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(0, code), reinterpret_cast<LPARAM>(hwnd));
}

void SendPositionDialog::OnPosition(platform::gps::GPS_POSITION p) {
  // Only the first reading with non-zero latitude, longitude and satellite count is taken. Later
  // readings are dropped, and so is one at exactly 0 latitude or longitude.
  if (fixFound || p.dblLatitude == 0.0 || p.dblLongitude == 0.0 || p.dwSatelliteCount == 0) return;
  position = p;  // written once, before the message that lets the interface read it
  fixFound = true;
  Post(kGpsFix);
}

void SendPositionDialog::OnDeviceState(platform::gps::GPS_DEVICE device) {
  // The two checks are independent, so one state can post both codes. They then arrive in order,
  // and the no-hardware text replaces the searching text.
  if (device.dwDeviceState == platform::gps::SERVICE_STATE_ON) Post(kGpsDeviceOn);
  if (device.szGPSFriendlyName[0] == u'\0') Post(kGpsNoHardware);
}

// Reads the fix and both links, so it is meaningful only after GenerateLinks. N and E are printed
// for any sign: -33.5 gives -33.500000N.
std::u16string SendPositionDialog::Message() const {
  char head[128];
  std::snprintf(head, sizeof head, "I'm here: %fN, %fE. Link to map (open on PC): ", position.dblLatitude,
                position.dblLongitude);
  return Widen(head) + pcLink + u" Link to map (open on mobile): " + mobileLink + u" Message sent by Brindle.";
}

void SendPositionDialog::OnCommand(WORD code, WORD, HWND control) {
  // A WM_COMMAND without a control handle, such as one from a menu, is ignored.
  if (!control) return;
  if (control == hwnd) {
    if (code == kGpsDeviceOn) {
      SetDlgItemTextW(hwnd, IDC_GPS_STATUS, u"Searching satellites...");
    } else if (code == kGpsNoHardware) {
      SetDlgItemTextW(hwnd, IDC_GPS_STATUS, u"No GPS hardware found!");
    } else if (code == kGpsFix) {
      char text[96];
      std::snprintf(text, sizeof text, "%fN\r\n%fE", position.dblLatitude, position.dblLongitude);
      SetDlgItemTextW(hwnd, IDC_GPS_POSITION, Widen(text).c_str());
      SetDlgItemTextW(hwnd, IDC_GPS_STATUS, u"Generating map...");
      // Runs on the window's thread and blocks it through the connection wait and both
      // shortenings.
      GenerateLinks();
    }
    return;
  }
  if (returnButton && control == returnButton->GetHwnd()) {
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    return;
  }
  // Without a contact the send buttons are never created, so there is nothing more to handle.
  if (!contact) return;
  const std::u16string name = contact->FirstName() + u" " + contact->LastName();
  if (smsButton && control == smsButton->GetHwnd()) {
    // The recipient is "First Last<number>".
    ComposeMessage(u"SMS", name + u"<" + contact->MobileTelephoneNumber() + u">", Message());
  } else if (emailButton && control == emailButton->GetHwnd()) {
    const Settings* settings = CurrentSettings();
    // Without current settings, the account name of a default-constructed Settings is used.
    std::string account = settings ? settings->emailAccount : Settings().emailAccount;
    // The account name is converted with the device's ANSI code page and becomes the messaging
    // service passed to ComposeMessage.
    std::u16string service = platform::text::AnsiToWide(account, platform::machine::Machine::Device().AnsiCodePage());
    ComposeMessage(service, name + u"<" + contact->Email1Address() + u">", Message());
  }
}

void SendPositionDialog::GenerateLinks() {
  Log("**** Generating map");
  Log("Creating connmgr connection");
  // The result is ignored. Without a connection the shortener throws and the long links are kept.
  connectionManager.WaitUntilConnected();
  Log("Creating google map URLs");
  Positioning::MapFactory maps(position.dblLatitude, position.dblLongitude);
  pcLink = maps.GetPcLink();
  mobileLink = maps.GetMobileLink();
  // If the first Shorten throws, neither link is shortened. If only the second throws, pcLink
  // stays short and mobileLink stays long.
  try {
    Positioning::URLShortener shortener;
    Log("Shortening URL");
    pcLink = shortener.Shorten(pcLink);
    Log("Shortening mobile URL");
    mobileLink = shortener.Shorten(mobileLink);
  } catch (const NetworkException&) {
    MessageBoxW(hwnd, u"Couldn't make a short map link. You will get a long link.", u"Short link failed", 0);
  }
  Log("Updating dialog");
  // Only the desktop link is shown in the dialog.
  SetDlgItemTextW(hwnd, IDC_MAP_LINK, pcLink.c_str());
  SetDlgItemTextW(hwnd, IDC_GPS_STATUS, u"Finished! I know where you are!");

  const std::u16string mobile = contact ? contact->MobileTelephoneNumber() : std::u16string();
  const std::u16string email = contact ? contact->Email1Address() : std::u16string();
  const int w = GetWidth();
  // The e-mail button takes row 180–216 when there is no mobile number; otherwise it sits at
  // 220–256 under the SMS button.
  int y = 180;
  if (!mobile.empty()) {
    smsButton = std::make_unique<PictureTextButton>(IDB_SMS, u"Send position and map link in SMS", mobile);
    smsButton->Create(hwnd, TKW::UI::Rect{2, 180, w - 2, 216});
    y = 220;
  }
  if (!email.empty()) {
    emailButton = std::make_unique<PictureTextButton>(IDB_EMAIL, u"Send position and map link in e-mail", email);
    emailButton->Create(hwnd, TKW::UI::Rect{2, y, w - 2, y + 36});
  }
  Log("---Done.");
}

}  // namespace BRN::UI
