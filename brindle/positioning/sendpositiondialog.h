#pragma once
// Sends the phone's own position to a contact: brings up the data connection, reads the GPS
// until the first usable fix, shows it, builds and shortens the two map links and offers to
// send them as a text message or an e-mail.
#include <atomic>
#include <memory>
#include <string>

#include "brindle/actions/picturetextbutton.h"
#include "brindle/framework/wnddialog.h"
#include "brindle/positioning/gpsreader.h"
#include "brindle/positioning/positioning.h"
#include "platform/contacts/contacts.h"

namespace BRN::UI {

// The reader's notifications, posted as WM_COMMAND codes with the dialog as the control.
inline constexpr platform::win::WORD kGpsDeviceOn = 0x8065;
inline constexpr platform::win::WORD kGpsNoHardware = 0x8066;
inline constexpr platform::win::WORD kGpsFix = 0x8067;

class SendPositionDialog : public TKW::UI::WndDialog, public Positioning::IGPSSink {
 public:
  explicit SendPositionDialog(platform::contacts::Contact* contact);
  ~SendPositionDialog() override;

  void OnInitDialog() override;
  void OnCommand(platform::win::WORD code, platform::win::WORD id, platform::win::HWND control) override;

  // Reader thread.
  void OnPosition(platform::gps::GPS_POSITION position) override;
  void OnDeviceState(platform::gps::GPS_DEVICE device) override;

  const std::u16string& GetPcLink() const { return pcLink; }
  const std::u16string& GetMobileLink() const { return mobileLink; }
  PictureTextButton* GetSmsButton() const { return smsButton.get(); }
  PictureTextButton* GetEmailButton() const { return emailButton.get(); }
  PictureTextButton* GetReturnButton() const { return returnButton.get(); }
  // The text message of the fix and the links.
  std::u16string Message() const;

 private:
  void GenerateLinks();
  void Post(platform::win::WORD code);

  platform::contacts::Contact* contact;
  Positioning::ConnectionManager connectionManager;
  std::atomic<bool> fixFound{false};
  bool readerStarted = false;
  platform::gps::GPS_POSITION position;
  std::u16string pcLink;
  std::u16string mobileLink;
  std::unique_ptr<PictureTextButton> smsButton;
  std::unique_ptr<PictureTextButton> emailButton;
  std::unique_ptr<PictureTextButton> returnButton;
};

}  // namespace BRN::UI
