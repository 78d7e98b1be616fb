/*
 * Builds and runs the action dialog for one contact. The constructor fetches the contact for an
 * item index from the contact list, and that contact may be null. OnInitDialog creates one picture
 * button for each action the contact's fields allow, and the order of the AddButton calls is
 * recorded in layoutOrder. Layout places those buttons in a two-column grid and runs again on
 * every resize. OnCommand finds the tapped button by its window handle and hands the action on: to
 * PlaceCall or ComposeMessage, to the process-wide send-position runner, or to the contact's
 * Display.
 */
#include "brindle/actions/contactdialog.h"

#include "brindle/actions/messaging.h"
#include "brindle/core/log.h"
#include "brindle/core/resource.h"
#include "brindle/core/settings.h"
#include "brindle/search/contactlist.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"

namespace BRN::UI {

using namespace platform::win;

namespace {

// A function-local static, so the runner is created at its first use. It is shared by every dialog
// and by Set/GetSendPositionRunner. While it is empty, OnCommand only logs a line.
SendPositionRunner& Runner() {
  static SendPositionRunner runner;
  return runner;
}

// Copies the stock system font's description and changes only its height (15), weight and quality.
// The caller owns the new HFONT; the dialog deletes it in its destructor.
HFONT NameFont() {
  LOGFONTW lf;
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  lf.lfHeight = 15;
  lf.lfWeight = FW_BOLD;
  lf.lfQuality = CLEARTYPE_QUALITY;
  return CreateFontIndirectW(&lf);
}

}  // namespace

// Setting an empty runner (the tests pass nullptr) brings back the trace-line behaviour.
void SetSendPositionRunner(SendPositionRunner runner) { Runner() = std::move(runner); }
const SendPositionRunner& GetSendPositionRunner() { return Runner(); }

// GetContact gives null for an index with no contact (the tests use 7). Every later use of contact
// checks for that.
ContactDialog::ContactDialog(int itemIndex)
    : WndDialog(IDD_CONTACT, IDD_CONTACT), contact(ContactList::Instance().GetContact(itemIndex)), nameFont(nullptr) {
  SetBackgroundColor(0);
  SetTextColor(0xFFFFFF);
}

ContactDialog::~ContactDialog() {
  if (nameFont) DeleteObject(nameFont);
}

// Each button is created at 1 by 1 pixels, and Layout gives it its real place. The call order
// decides the grid: entry i goes to column i % 2 and row i / 2.
void ContactDialog::AddButton(std::unique_ptr<PictureTextButton>& button, int bitmapId, const char16_t* caption,
                              const std::u16string& subtitle) {
  button = std::make_unique<PictureTextButton>(bitmapId, caption, subtitle);
  button->Create(hwnd, TKW::UI::Rect{0, 0, 1, 1});
  layoutOrder.push_back(button.get());
}

void ContactDialog::OnInitDialog() {
  nameFont = NameFont();
  // A contact that went away between the tap and now leaves only the way back.
  std::u16string fileAs, home, mobile, business, email;
  // Without a contact all fields stay empty, so the Return button is the only one created.
  if (contact) {
    fileAs = contact->FileAs();
    home = contact->HomeTelephoneNumber();
    mobile = contact->MobileTelephoneNumber();
    business = contact->BusinessTelephoneNumber();
    email = contact->Email1Address();
  }
  // A mobile number gives two buttons, call and SMS, both with the number as subtitle.
  if (!mobile.empty()) {
    AddButton(callMobileButton, IDB_MOBILE, u"Call mobile", mobile);
    AddButton(sendSmsButton, IDB_SMS, u"Send SMS", mobile);
  }
  if (!home.empty()) AddButton(callHomeButton, IDB_HOME, u"Call home", home);
  if (!business.empty()) AddButton(callWorkButton, IDB_WORK, u"Call work", business);
  if (!email.empty()) AddButton(sendEmailButton, IDB_EMAIL, u"Send email", email);
  // These two buttons need a contact but no field. A contact with a name only therefore gets three
  // buttons: position, card and Return.
  if (contact) {
    AddButton(sendPositionButton, IDB_POSITION, u"Send position", u"My GPS position");
    AddButton(openInOutlookButton, IDB_CONTACTS, u"In Outlook", fileAs);
  }
  AddButton(returnButton, IDB_RETURN, u"Return", u"Back to search");
  Layout();
}

void ContactDialog::OnSize(int width, int height) {
  WndDialog::OnSize(width, height);
  Layout();
}

void ContactDialog::Layout() {
  HWND name = GetDlgItem(hwnd, IDC_CONTACT_NAME);
  // The font and the name are set again on each layout. WM_SETFONT with TRUE also redraws the name
  // control.
  if (nameFont) SendMessageW(name, WM_SETFONT, reinterpret_cast<WPARAM>(nameFont), TRUE);
  if (contact) SetWindowTextW(name, contact->FileAs().c_str());

  RECT client;
  GetClientRect(hwnd, &client);
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  // Worked example: a client area 240 wide gives buttonWidth 117 and centres 60 and 180, so x = 60
  // - 58 = 2 and 180 - 58 = 122. A width of 320 gives 157 and x values 2 and 162. Rows are 40
  // apart and buttons 36 high. The top is 45 in portrait (w < h) and 30 otherwise.
  const int buttonWidth = w / 2 - 3;
  const int top = w < h ? 45 : 30;
  for (std::size_t i = 0; i < layoutOrder.size(); ++i) {
    const int centre = i % 2 == 0 ? w / 4 : w * 3 / 4;
    const int x = centre - buttonWidth / 2;
    const int y = top + static_cast<int>(i / 2) * 40;
    MoveWindow(layoutOrder[i]->GetHwnd(), x, y, buttonWidth, 36, TRUE);
  }
}

void ContactDialog::OnCommand(WORD, WORD, HWND control) {
  // The buttons post their command with lParam set to their own window. A null control cannot
  // match any button.
  if (!control) return;
  auto is = [control](const std::unique_ptr<PictureTextButton>& button) {
    return button && button->GetHwnd() == control;
  };
  // Return is checked before the contact, so it still closes the dialog after the contact has gone
  // away.
  if (is(returnButton)) {
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    return;
  }
  if (!contact) return;
  // The recipient is built as "First Last<address>", for example "John Smith<+4711111111>".
  // QuoteArgument later keeps it as one argument.
  const std::u16string name = contact->FirstName() + u" " + contact->LastName();
  if (is(callMobileButton)) {
    PlaceCall(contact->MobileTelephoneNumber());
  } else if (is(sendSmsButton)) {
    ComposeMessage(u"SMS", name + u"<" + contact->MobileTelephoneNumber() + u">");
  } else if (is(callHomeButton)) {
    PlaceCall(contact->HomeTelephoneNumber());
  } else if (is(callWorkButton)) {
    PlaceCall(contact->BusinessTelephoneNumber());
  } else if (is(sendEmailButton)) {
    // Uses the account from the published settings, or from a default Settings when none are
    // published. The account is then converted from the device's ANSI code page into the service
    // name.
    const Settings* settings = CurrentSettings();
    std::string account = settings ? settings->emailAccount : Settings().emailAccount;
    std::u16string service =
        platform::text::AnsiToWide(account, platform::machine::Machine::Device().AnsiCodePage());
    ComposeMessage(service, name + u"<" + contact->Email1Address() + u">");
  } else if (is(sendPositionButton)) {
    if (Runner()) {
      Runner()(*contact, hwnd);
    } else {
      Log("Send position: this program has no position dialog yet");
    }
  } else if (is(openInOutlookButton)) {
    contact->Display();
  }
}

}  // namespace BRN::UI
