#pragma once
// The action dialog of one contact: its name above a two-column grid of picture buttons that
// call its numbers, send it a text message or an e-mail, send the own position, open its card
// in the device's contacts application, and return to the search.
#include <functional>
#include <memory>
#include <vector>

#include "brindle/actions/picturetextbutton.h"
#include "brindle/framework/wnddialog.h"
#include "platform/contacts/contacts.h"

namespace BRN::UI {

// The dialog that sends the own position to a contact: run modally over the contact dialog.
// Until the program has one, the button leaves a trace line and does nothing else.
using SendPositionRunner = std::function<void(platform::contacts::Contact& contact, platform::win::HWND parent)>;
void SetSendPositionRunner(SendPositionRunner runner);
const SendPositionRunner& GetSendPositionRunner();

class ContactDialog : public TKW::UI::WndDialog {
 public:
  // The contact of an item index of the contact list's snapshot.
  explicit ContactDialog(int itemIndex);
  ~ContactDialog() override;

  void OnInitDialog() override;
  void OnSize(int width, int height) override;
  void OnCommand(platform::win::WORD code, platform::win::WORD id, platform::win::HWND control) override;

  // The created buttons in creation (and layout) order.
  const std::vector<PictureTextButton*>& GetLayoutOrder() const { return layoutOrder; }
  platform::contacts::Contact* GetContact() const { return contact.get(); }

 private:
  void AddButton(std::unique_ptr<PictureTextButton>& button, int bitmapId, const char16_t* caption,
                 const std::u16string& subtitle);
  void Layout();

  std::unique_ptr<platform::contacts::Contact> contact;
  platform::win::HFONT nameFont;
  std::unique_ptr<PictureTextButton> callMobileButton;
  std::unique_ptr<PictureTextButton> sendSmsButton;
  std::unique_ptr<PictureTextButton> callHomeButton;
  std::unique_ptr<PictureTextButton> callWorkButton;
  std::unique_ptr<PictureTextButton> sendEmailButton;
  std::unique_ptr<PictureTextButton> sendPositionButton;
  std::unique_ptr<PictureTextButton> openInOutlookButton;
  std::unique_ptr<PictureTextButton> returnButton;
  std::vector<PictureTextButton*> layoutOrder;
};

}  // namespace BRN::UI
