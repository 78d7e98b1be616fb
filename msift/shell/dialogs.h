#pragma once
// The modal dialogs of the mailbox manager: account creation, the receive properties (with
// their "More properties" page), the send properties, the preferences, and About.
//
// Each dialog takes the values to show and gives back the edited ones; the view stores them
// only when the dialog was closed with OK.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QCheckBox>
#include <QPixmap>
#include <functional>
#include <string>
#include <vector>

#include "msift/accounts/accounts.h"

namespace msift::shell {

// Runs a dialog modally and returns QDialog::Accepted or Rejected. Unattended
// (CESUITE_UNATTENDED=1) nothing is shown: the dialog is cancelled and "dialog: TITLE" goes
// to stderr. Tests answer dialogs through a hook instead.
using DialogHook = std::function<int(QDialog& dialog)>;
int RunModal(QDialog& dialog);
void SetDialogHook(DialogHook hook);

// "Create New User Account": the account name (OK needs a name).
class CNewAccountDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CNewAccountDlg(QWidget* parent = nullptr);
  std::string Name() const;  // as ANSI text of the device

  QLineEdit* nameEdit;
  QPushButton* okButton;
};

// "Account Properties" with its second page "More properties".
class CAccountPropertiesDlg : public QDialog {
  Q_OBJECT
 public:
  CAccountPropertiesDlg(const accounts::AccountSettings& settings, const std::vector<std::u16string>& stores,
                        QWidget* parent = nullptr);
  // The settings with the values of both pages.
  accounts::AccountSettings Values() const;
  void ShowMoreProperties();
  void ShowFirstPage();

  // First page.
  QLineEdit* serverEdit;
  QLineEdit* userEdit;
  QLineEdit* passwordEdit;
  QCheckBox* apopCheck;
  QComboBox* connectionCombo;
  QLineEdit* portEdit;
  QSpinBox* timeoutSpin;
  QComboBox* storeCombo;
  QPushButton* moreButton;
  // Second page.
  QComboBox* fetchCombo;
  QSpinBox* linesSpin;
  QCheckBox* cyclicCheck;
  QSpinBox* minutesSpin;
  QCheckBox* daysCheck;
  QSpinBox* daysSpin;
  QCheckBox* onlyNewCheck;
  QPushButton* backButton;

  QStackedWidget* pages;

 private:
  accounts::AccountSettings settings_;
};

// "Send Mail Properties".
class CSendPropertiesDlg : public QDialog {
  Q_OBJECT
 public:
  CSendPropertiesDlg(const accounts::AccountSettings& settings, const std::vector<std::u16string>& stores,
                     QWidget* parent = nullptr);
  accounts::AccountSettings Values() const;

  QLineEdit* serverEdit;
  QCheckBox* authenticationCheck;
  QComboBox* authenticationCombo;
  QLineEdit* userEdit;
  QLineEdit* passwordEdit;
  QComboBox* connectionCombo;
  QLineEdit* portEdit;
  QSpinBox* timeoutSpin;
  QComboBox* storeCombo;

 private:
  void UpdateCredentials();
  accounts::AccountSettings settings_;
};

// "Preferences".
class CPreferencesDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CPreferencesDlg(const accounts::GlobalSettings& globals, QWidget* parent = nullptr);
  accounts::GlobalSettings Values() const;

  QCheckBox* collapseCheck;
  QCheckBox* fixedWidthCheck;
  QSpinBox* widthSpin;
  QCheckBox* autoMarkCheck;
  QCheckBox* noAutoconnectCheck;

 private:
  accounts::GlobalSettings globals_;
};

// "About": the program icon and its version.
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

// The program's icon, drawn (an envelope with a sieve's mesh), at a size.
QPixmap ProgramIcon(int size);

}  // namespace msift::shell
