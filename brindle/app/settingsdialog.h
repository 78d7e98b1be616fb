#pragma once
// The Settings dialog: the keyboard layout, the e-mail account and the contact-manager switch,
// saved to the settings file on OK. And the About dialog.
#include "brindle/core/settings.h"
#include "brindle/framework/wnddialog.h"

namespace BRN::UI {

class SettingsDialog : public TKW::UI::WndDialog {
 public:
  explicit SettingsDialog(Settings* settings);

  // Fills the layout list ("default", then the layout files), the account list (the device's
  // message stores but "SMS") and the contact-manager check box.
  void OnInitDialog() override;
  // Stores the two selections (an empty text where a list has no selection), sets the
  // contact-manager switch and writes the settings file; IOException from either is not
  // caught here.
  void OnOK() override;

 private:
  Settings* settings;
};

class AboutDialog : public TKW::UI::WndDialog {
 public:
  AboutDialog();
};

}  // namespace BRN::UI
