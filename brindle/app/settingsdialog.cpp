/*
 * Moves settings between the Settings object and the dialog. OnInitDialog lists the keyboard
 * layouts and the device's MAPI message stores and selects the ones the settings name. OnOK copies
 * the selections back, narrowed to the ANSI code page, applies the default-contact-manager check
 * box and writes the settings file.
 */
#include "brindle/app/settingsdialog.h"

#include <memory>

#include "brindle/core/resource.h"
#include "brindle/search/keyboard.h"
#include "platform/machine/machine.h"
#include "platform/mapi/mapi.h"
#include "platform/text/text.h"

namespace BRN::UI {

using namespace platform::win;
namespace mapi = platform::mapi;

namespace {

unsigned AnsiCodePage() { return platform::machine::Machine::Device().AnsiCodePage(); }

LRESULT AddItem(HWND combo, const std::u16string& text) {
  return SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The selected item's text; empty when nothing is selected.
std::u16string SelectedText(HWND combo) {
  LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR) return {};
  LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(selected), 0);
  if (length == CB_ERR) return {};
  // One extra character holds the terminator CB_GETLBTEXT writes; the resize then drops it.
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The text as the settings file keeps it, in the device's ANSI code page, whole.
std::string Narrow(const std::u16string& text) { return platform::text::WideToAnsi(text, AnsiCodePage()); }

}  // namespace

SettingsDialog::SettingsDialog(Settings* settings) : WndDialog(IDD_SETTINGS, IDD_SETTINGS), settings(settings) {}

void SettingsDialog::OnInitDialog() {
  HWND layouts = GetDlgItem(hwnd, IDC_LAYOUT_COMBO);
  // "default" is selected first and stays selected unless a listed layout matches the setting.
  AddItem(layouts, u"default");
  SendMessageW(layouts, CB_SETCURSEL, 0, 0);
  for (const std::string& name : ListLayouts()) {
    std::u16string wide;
    // Each byte becomes one UTF-16 unit of the same value, e.g. 0x41 gives u'A'.
    for (char c : name) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));  // byte by byte
    LRESULT index = AddItem(layouts, wide);
    if (name == settings->keyboardLayout) SendMessageW(layouts, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }

  HWND accounts = GetDlgItem(hwnd, IDC_ACCOUNT_COMBO);
  const std::u16string wanted = platform::text::AnsiToWide(settings->emailAccount, AnsiCodePage());
  std::unique_ptr<mapi::Session> session;
  std::unique_ptr<mapi::Table> table;
  // The calls run in order and stop at the first failure, which leaves the account list empty.
  if (!mapi::FAILED(mapi::MAPIInitialize()) && !mapi::FAILED(mapi::MAPILogonEx(session, 0)) &&
      !mapi::FAILED(session->GetMsgStoresTable(0, table)) &&
      !mapi::FAILED(table->SetColumns({mapi::PR_DISPLAY_NAME}, 0))) {
    for (;;) {
      mapi::SRowSet rows;
      // Rows come one at a time until QueryRows fails or returns none; rows without a Unicode
      // display name, and the store named "SMS", are skipped.
      if (mapi::FAILED(table->QueryRows(1, 0, rows)) || rows.empty()) break;
      const auto* name = mapi::FindProp(rows.front(), mapi::PR_DISPLAY_NAME);
      if (!name || !name->Unicode() || *name->Unicode() == u"SMS") continue;
      LRESULT index = AddItem(accounts, *name->Unicode());
      if (*name->Unicode() == wanted) SendMessageW(accounts, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
  }

  CheckDlgButton(hwnd, IDC_DEFAULT_MANAGER, IsDefaultContactManager() ? BST_CHECKED : BST_UNCHECKED);
}

void SettingsDialog::OnOK() {
  // With nothing selected, SelectedText gives an empty string, and that empty value is what gets
  // stored.
  settings->keyboardLayout = Narrow(SelectedText(GetDlgItem(hwnd, IDC_LAYOUT_COMBO)));
  settings->emailAccount = Narrow(SelectedText(GetDlgItem(hwnd, IDC_ACCOUNT_COMBO)));
  SetDefaultContactManager(IsDlgButtonChecked(hwnd, IDC_DEFAULT_MANAGER) == BST_CHECKED);
  settings->Write(SettingsPath());
}

AboutDialog::AboutDialog() : WndDialog(IDD_ABOUT, IDD_ABOUT_LANDSCAPE) {}

}  // namespace BRN::UI
