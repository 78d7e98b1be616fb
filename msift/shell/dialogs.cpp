/*
 * Builds the Qt dialogs for creating an account, editing receive and send properties and global
 * preferences, the about box, and the drawn program icon. Each property dialog keeps a copy of the
 * settings it was given and fills its widgets from it; Values() returns that copy with the widget
 * states written back, so fields a dialog does not show pass through unchanged. RunModal is the
 * one way a dialog is shown: a hook set by SetDialogHook answers in place of the person, an
 * unattended run prints the title and rejects, and otherwise the dialog runs modally. Text moves
 * between QString and the device's ANSI code page.
 */
#include "msift/shell/dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "msift/accounts/stores.h"
#include "msift/transport/channel.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace msift::shell {

namespace {

using transport::SecureMode;
using transport::Side;

// A function-local static, so one hook serves the whole process; it stays empty until
// SetDialogHook assigns one.
DialogHook& Hook() {
  static DialogHook hook;
  return hook;
}

// Asked of the device on every conversion rather than cached.
unsigned CodePage() { return platform::machine::Machine::Device().AnsiCodePage(); }

// The length is passed explicitly, so the view needs no terminating NUL.
QString Wide(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
QString Ansi(const std::string& text) { return Wide(platform::text::AnsiToWide(text, CodePage())); }
std::string ToAnsi(const QString& text) { return platform::text::WideToAnsi(text.toStdU16String(), CodePage()); }

// `maxLength` counts QString characters; `hidden` switches to password echo so the text shows as
// masks.
QLineEdit* TextEdit(const std::string& value, int maxLength, bool hidden = false) {
  auto* edit = new QLineEdit(Ansi(value));
  edit->setMaxLength(maxLength);
  if (hidden) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// Six characters and a validator for integers 0 to 999999; the port stays text and is stored as
// typed.
QLineEdit* PortEdit(const std::string& value) {
  auto* edit = new QLineEdit(Ansi(value));
  edit->setMaxLength(6);
  edit->setValidator(new QIntValidator(0, 999999, edit));
  return edit;
}

// A stored number outside a box's range is shown clamped; unless the person changes it, the
// stored number is what the dialog gives back (a Days of 0 must not become 1 by opening OK).
std::uint32_t SpinValue(const QSpinBox* spin, std::uint32_t stored) {
  // Example: a stored Days of 0 in a 1..9999 box is shown as 1; if the box still shows 1, 0 is
  // returned, and if the person sets 5, 5 is returned. Setting a box back to its clamped value
  // also returns the stored number.
  auto shown = std::clamp<std::int64_t>(stored, spin->minimum(), spin->maximum());
  return spin->value() == shown ? stored : static_cast<std::uint32_t>(spin->value());
}

// The range is set before the value, so a value outside it is clamped by QSpinBox on entry.
QSpinBox* Spin(int minimum, int maximum, int step, int value) {
  auto* spin = new QSpinBox;
  spin->setRange(minimum, maximum);
  spin->setSingleStep(step);
  spin->setValue(value);
  return spin;
}

// The three connection entries; a choice rewrites the port with the mode's default port.
QComboBox* ConnectionCombo(std::uint32_t storedMode, Side side, QLineEdit* port) {
  auto* combo = new QComboBox;
  for (int i = 0; i < transport::kSecureModeEntries; ++i) combo->addItem(Wide(transport::SecureModeEntryText(i)));
  // The stored number is mapped to a mode and then to its entry index.
  combo->setCurrentIndex(transport::EntryOfSecureMode(transport::SecureModeFromValue(storedMode)));
  // Bound to activated, which fires only on a person's choice, so setting the initial index above
  // leaves the stored port alone. Using `port` as the context object drops the connection if the
  // port edit is destroyed.
  QObject::connect(combo, &QComboBox::activated, port, [port, side](int index) {
    port->setText(QString::fromLatin1(std::string(transport::DefaultPort(transport::SecureModeOfEntry(index), side)).c_str()));
  });
  return combo;
}

QComboBox* StoreCombo(const std::vector<std::u16string>& stores, const std::u16string& configured) {
  auto* combo = new QComboBox;
  for (const auto& name : stores) combo->addItem(Wide(name));
  // PreselectedStore picks the entry from the configured name; ChosenStore handles an index below
  // zero.
  combo->setCurrentIndex(accounts::PreselectedStore(stores, configured));
  return combo;
}

std::u16string ChosenStore(const QComboBox* combo, const std::u16string& fallback) {
  // With no current entry (for example an empty store list) the configured store is kept.
  return combo->currentIndex() >= 0 ? combo->currentText().toStdU16String() : fallback;
}

// Both buttons are wired straight to the dialog's accept and reject, so a dialog may hold several
// such boxes.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

}  // namespace

void SetDialogHook(DialogHook hook) { Hook() = std::move(hook); }

// The hook takes precedence over the unattended check; otherwise the result is that of exec(),
// Accepted or Rejected.
int RunModal(QDialog& dialog) {
  if (Hook()) return Hook()(dialog);
  if (platform::ui::Unattended()) {
    std::fprintf(stderr, "dialog: %s\n", dialog.windowTitle().toUtf8().constData());
    return QDialog::Rejected;
  }
  return dialog.exec();
}

// OK starts disabled and is enabled only while the name field holds text, so an accepted dialog
// never gives an empty name.
CNewAccountDlg::CNewAccountDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Create New User Account");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Account name:"));
  nameEdit = new QLineEdit;
  nameEdit->setMaxLength(static_cast<int>(accounts::kAccountNameMax));
  layout->addWidget(nameEdit);
  auto* buttons = OkCancel(this);
  okButton = buttons->button(QDialogButtonBox::Ok);
  okButton->setEnabled(false);
  connect(nameEdit, &QLineEdit::textChanged, this, [this](const QString& text) { okButton->setEnabled(!text.isEmpty()); });
  layout->addWidget(buttons);
}

// The name is converted to the device code page, the encoding the account functions take.
std::string CNewAccountDlg::Name() const { return ToAnsi(nameEdit->text()); }

// Two pages in a QStackedWidget, the basic fields at index 0 and the rest at index 1; each page
// has its own OK and Cancel, both closing the whole dialog.
CAccountPropertiesDlg::CAccountPropertiesDlg(const accounts::AccountSettings& settings, const std::vector<std::u16string>& stores,
                                             QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setWindowTitle("Account Properties");
  pages = new QStackedWidget;

  // First page.
  auto* first = new QWidget;
  auto* form = new QFormLayout;
  serverEdit = TextEdit(settings.server, 127);
  userEdit = TextEdit(settings.user, 127);
  passwordEdit = TextEdit(settings.password, 127, true);
  apopCheck = new QCheckBox("MD5 APOP authentication");
  apopCheck->setChecked(settings.apop != 0);
  portEdit = PortEdit(settings.port);
  // Created after the port edit because a connection choice rewrites that edit.
  connectionCombo = ConnectionCombo(settings.ssl, Side::Pop3, portEdit);
  // The stored timeout is capped at 300 before the int cast; SpinValue later returns the uncapped
  // number if the box is left alone.
  timeoutSpin = Spin(0, 300, 10, static_cast<int>(std::min<std::uint32_t>(settings.timeout, 300)));
  storeCombo = StoreCombo(stores, settings.messageStore);
  moreButton = new QPushButton("More properties");
  form->addRow("Mail Server", serverEdit);
  form->addRow("User", userEdit);
  form->addRow("Password", passwordEdit);
  form->addRow(apopCheck);
  form->addRow("Connection", connectionCombo);
  form->addRow("Port", portEdit);
  form->addRow("Server Timeout", timeoutSpin);
  form->addRow("Message store", storeCombo);
  auto* firstLayout = new QVBoxLayout(first);
  firstLayout->addLayout(form);
  auto* firstButtons = OkCancel(this);
  firstButtons->addButton(moreButton, QDialogButtonBox::ActionRole);
  firstLayout->addWidget(firstButtons);
  connect(moreButton, &QPushButton::clicked, this, &CAccountPropertiesDlg::ShowMoreProperties);

  // Second page.
  auto* second = new QWidget;
  auto* grid = new QGridLayout;
  fetchCombo = new QComboBox;
  fetchCombo->addItem("Get message headers only");
  fetchCombo->addItem("Get full copy of messages");
  // Any nonzero getFullMessage selects the full-copy entry.
  fetchCombo->setCurrentIndex(settings.getFullMessage ? 1 : 0);
  linesSpin = Spin(0, 9999, 1, static_cast<int>(std::min<std::uint32_t>(settings.numberOfLines, 9999)));
  cyclicCheck = new QCheckBox("Connect and check for messages every:");
  cyclicCheck->setChecked(settings.cyclicCheck != 0);
  // The minutes and days boxes start at 1, so a stored 0 shows as 1 but is kept by SpinValue.
  minutesSpin = Spin(1, 9999, 1, static_cast<int>(std::min<std::uint32_t>(settings.minutes, 9999)));
  daysCheck = new QCheckBox("Only display messages from the last");
  daysCheck->setChecked(settings.displayMessages != 0);
  daysSpin = Spin(1, 9999, 1, static_cast<int>(std::min<std::uint32_t>(settings.days, 9999)));
  onlyNewCheck = new QCheckBox("Only display new messages");
  onlyNewCheck->setChecked(settings.onlyNew != 0);
  grid->addWidget(fetchCombo, 0, 0, 1, 3);
  grid->addWidget(new QLabel("Include"), 1, 0);
  grid->addWidget(linesSpin, 1, 1);
  grid->addWidget(new QLabel("lines from the message"), 1, 2);
  grid->addWidget(cyclicCheck, 2, 0, 1, 3);
  grid->addWidget(minutesSpin, 3, 1);
  grid->addWidget(new QLabel("minute(s)"), 3, 2);
  grid->addWidget(daysCheck, 4, 0, 1, 3);
  grid->addWidget(daysSpin, 5, 1);
  grid->addWidget(new QLabel("day(s)"), 5, 2);
  grid->addWidget(onlyNewCheck, 6, 0, 1, 3);
  auto* secondLayout = new QVBoxLayout(second);
  secondLayout->addLayout(grid);
  secondLayout->addStretch();
  auto* secondButtons = OkCancel(this);
  backButton = new QPushButton("Back");
  secondButtons->addButton(backButton, QDialogButtonBox::ActionRole);
  secondLayout->addWidget(secondButtons);
  connect(backButton, &QPushButton::clicked, this, &CAccountPropertiesDlg::ShowFirstPage);

  // Lines apply only to header-only fetching (index 0), and the minutes and days boxes follow
  // their check boxes; the call below sets the starting state.
  auto enable = [this] {
    linesSpin->setEnabled(fetchCombo->currentIndex() == 0);
    minutesSpin->setEnabled(cyclicCheck->isChecked());
    daysSpin->setEnabled(daysCheck->isChecked());
  };
  connect(fetchCombo, &QComboBox::currentIndexChanged, this, enable);
  connect(cyclicCheck, &QCheckBox::toggled, this, enable);
  connect(daysCheck, &QCheckBox::toggled, this, enable);
  enable();

  // The order of adding fixes the indices 0 and 1 that ShowFirstPage and ShowMoreProperties switch
  // between.
  pages->addWidget(first);
  pages->addWidget(second);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages);
}

void CAccountPropertiesDlg::ShowMoreProperties() {
  pages->setCurrentIndex(1);
  setWindowTitle("More properties");
}

void CAccountPropertiesDlg::ShowFirstPage() {
  pages->setCurrentIndex(0);
  setWindowTitle("Account Properties");
}

// Disabled boxes are still read, so their numbers are saved even when their option is off.
accounts::AccountSettings CAccountPropertiesDlg::Values() const {
  accounts::AccountSettings s = settings_;
  s.server = ToAnsi(serverEdit->text());
  s.user = ToAnsi(userEdit->text());
  s.password = ToAnsi(passwordEdit->text());
  s.apop = apopCheck->isChecked() ? 1 : 0;
  // The combo's entry is mapped back to a mode number, the inverse of the mapping used when
  // filling it.
  s.ssl = static_cast<std::uint32_t>(transport::SecureModeOfEntry(connectionCombo->currentIndex()));
  s.port = ToAnsi(portEdit->text());
  s.timeout = SpinValue(timeoutSpin, settings_.timeout);
  s.messageStore = ChosenStore(storeCombo, settings_.messageStore);
  s.getFullMessage = fetchCombo->currentIndex() == 1 ? 1 : 0;
  s.numberOfLines = SpinValue(linesSpin, settings_.numberOfLines);
  s.cyclicCheck = cyclicCheck->isChecked() ? 1 : 0;
  s.minutes = SpinValue(minutesSpin, settings_.minutes);
  s.displayMessages = daysCheck->isChecked() ? 1 : 0;
  s.days = SpinValue(daysSpin, settings_.days);
  s.onlyNew = onlyNewCheck->isChecked() ? 1 : 0;
  return s;
}

// A single page; the credential fields are active only when authentication is on and "Use specific
// settings" is chosen.
CSendPropertiesDlg::CSendPropertiesDlg(const accounts::AccountSettings& settings, const std::vector<std::u16string>& stores,
                                       QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setWindowTitle("Send Mail Properties");
  auto* form = new QFormLayout;
  serverEdit = TextEdit(settings.smtpServer, 127);
  authenticationCheck = new QCheckBox("Perform SMTP Authentication");
  authenticationCheck->setChecked(settings.smtpAuthentication != 0);
  authenticationCombo = new QComboBox;
  authenticationCombo->addItem("Use settings of mail retrieval");
  authenticationCombo->addItem("Use specific settings");
  authenticationCombo->setCurrentIndex(settings.smtpAuthenticationSettings ? 1 : 0);
  userEdit = TextEdit(settings.smtpUser, 127);
  passwordEdit = TextEdit(settings.smtpPassword, 127, true);
  portEdit = PortEdit(settings.smtpPort);
  connectionCombo = ConnectionCombo(settings.smtpSsl, Side::Smtp, portEdit);
  timeoutSpin = Spin(0, 300, 10, static_cast<int>(std::min<std::uint32_t>(settings.smtpTimeout, 300)));
  storeCombo = StoreCombo(stores, settings.outboxMessageStore);
  form->addRow("SMTP Server", serverEdit);
  form->addRow(authenticationCheck);
  form->addRow(authenticationCombo);
  form->addRow("User", userEdit);
  form->addRow("Password", passwordEdit);
  form->addRow("Connection", connectionCombo);
  form->addRow("Port", portEdit);
  form->addRow("Server Timeout", timeoutSpin);
  auto* storeRow = new QGridLayout;
  storeRow->addWidget(new QLabel("Send message from the Outbox folder"), 0, 0, 1, 3);
  storeRow->addWidget(new QLabel("in the"), 1, 0);
  storeRow->addWidget(storeCombo, 1, 1);
  storeRow->addWidget(new QLabel("store"), 1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(storeRow);
  layout->addWidget(OkCancel(this));

  connect(authenticationCheck, &QCheckBox::toggled, this, &CSendPropertiesDlg::UpdateCredentials);
  connect(authenticationCombo, &QComboBox::currentIndexChanged, this, &CSendPropertiesDlg::UpdateCredentials);
  // The starting state is set here rather than by calling UpdateCredentials, which would clear the
  // stored SMTP user and password when they are not active.
  bool specific = authenticationCheck->isChecked() && authenticationCombo->currentIndex() == 1;
  userEdit->setEnabled(specific);
  passwordEdit->setEnabled(specific);
}

// Leaving the specific-settings case clears both fields, so Values then returns an empty SMTP user
// and password.
void CSendPropertiesDlg::UpdateCredentials() {
  bool specific = authenticationCheck->isChecked() && authenticationCombo->currentIndex() == 1;
  if (!specific) {
    userEdit->clear();
    passwordEdit->clear();
  }
  userEdit->setEnabled(specific);
  passwordEdit->setEnabled(specific);
}

accounts::AccountSettings CSendPropertiesDlg::Values() const {
  accounts::AccountSettings s = settings_;
  s.smtpServer = ToAnsi(serverEdit->text());
  s.smtpAuthentication = authenticationCheck->isChecked() ? 1 : 0;
  // Taken from the combo even when authentication is unchecked, so that choice is kept for later.
  s.smtpAuthenticationSettings = authenticationCombo->currentIndex() == 1 ? 1 : 0;
  s.smtpUser = ToAnsi(userEdit->text());
  s.smtpPassword = ToAnsi(passwordEdit->text());
  s.smtpSsl = static_cast<std::uint32_t>(transport::SecureModeOfEntry(connectionCombo->currentIndex()));
  s.smtpPort = ToAnsi(portEdit->text());
  s.smtpTimeout = SpinValue(timeoutSpin, settings_.smtpTimeout);
  s.outboxMessageStore = ChosenStore(storeCombo, settings_.outboxMessageStore);
  return s;
}

// The width box is clamped to 20..999; SpinValue returns the stored width while it is left
// unchanged.
CPreferencesDlg::CPreferencesDlg(const accounts::GlobalSettings& globals, QWidget* parent) : QDialog(parent), globals_(globals) {
  setWindowTitle("Preferences");
  auto* grid = new QGridLayout;
  collapseCheck = new QCheckBox("Collapse Read/Receive/Delete");
  collapseCheck->setChecked(globals.collapseHeaders != 0);
  fixedWidthCheck = new QCheckBox("Collapse columns to");
  fixedWidthCheck->setChecked(globals.collapseToFixedSize != 0);
  widthSpin = Spin(20, 999, 1, static_cast<int>(std::clamp<std::uint32_t>(globals.columnWidth, 20, 999)));
  autoMarkCheck = new QCheckBox("Mark as read when receive marked");
  autoMarkCheck->setChecked(globals.autoMarkAsRead != 0);
  noAutoconnectCheck = new QCheckBox("Disable automatic connection");
  // The box is inverted: it is checked when autoconnection is 0.
  noAutoconnectCheck->setChecked(globals.autoconnection == 0);
  grid->addWidget(collapseCheck, 0, 0, 1, 3);
  auto* collapseNote = new QLabel("headers to one letter");
  // Indented by the check indicator's width plus 6 pixels.
  collapseNote->setIndent(style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6);  // under the box's text
  grid->addWidget(collapseNote, 1, 0, 1, 3);
  grid->addWidget(fixedWidthCheck, 2, 0);
  grid->addWidget(widthSpin, 2, 1);
  grid->addWidget(new QLabel("pixels"), 2, 2);
  grid->addWidget(autoMarkCheck, 3, 0, 1, 3);
  grid->addWidget(noAutoconnectCheck, 4, 0, 1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(OkCancel(this));
  widthSpin->setEnabled(fixedWidthCheck->isChecked());
  // Toggling the box enables or disables the width directly; its number is still returned when
  // disabled.
  connect(fixedWidthCheck, &QCheckBox::toggled, widthSpin, &QSpinBox::setEnabled);
}

accounts::GlobalSettings CPreferencesDlg::Values() const {
  accounts::GlobalSettings g = globals_;
  g.collapseHeaders = collapseCheck->isChecked() ? 1 : 0;
  g.collapseToFixedSize = fixedWidthCheck->isChecked() ? 1 : 0;
  g.columnWidth = SpinValue(widthSpin, globals_.columnWidth);
  g.autoMarkAsRead = autoMarkCheck->isChecked() ? 1 : 0;
  // Inverted back: a checked box stores 0, an unchecked one 1.
  g.autoconnection = noAutoconnectCheck->isChecked() ? 0 : 1;
  return g;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Mailsift");
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel;
  // Drawn at 32 pixels by ProgramIcon.
  icon->setPixmap(ProgramIcon(32));
  layout->addWidget(icon);
  layout->addWidget(new QLabel("Mailsift Version 3.04"));
  auto* ok = new QPushButton("OK");
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok);
}

// Every coordinate and pen width is a fraction of `size`, so the icon scales: at 32 pixels the
// envelope body runs from (1.92, 7.04) at 28.16 by 19.2, drawn with a 2-pixel pen.
QPixmap ProgramIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  qreal s = size;
  QRectF body(s * 0.06, s * 0.22, s * 0.88, s * 0.6);
  p.setPen(QPen(QColor(40, 60, 110), s / 16.0));
  p.setBrush(QColor(250, 245, 225));
  p.drawRect(body);
  QPainterPath flap;
  flap.moveTo(body.topLeft());
  // The flap is a V from the body's top corners down to 55% of its height at the centre.
  flap.lineTo(body.center().x(), body.top() + body.height() * 0.55);
  flap.lineTo(body.topRight());
  p.drawPath(flap);
  // The sieve: a small mesh in the lower right corner.
  p.setPen(QPen(QColor(30, 120, 60), s / 24.0));
  // Three vertical lines at x = 0.65, 0.75 and 0.85 of the size and three horizontal ones at y =
  // 0.68, 0.78 and 0.88 form the mesh.
  for (int i = 1; i <= 3; ++i) {
    qreal x = s * (0.55 + 0.1 * i);
    p.drawLine(QPointF(x, s * 0.62), QPointF(x, s * 0.92));
    qreal y = s * (0.58 + 0.1 * i);
    p.drawLine(QPointF(s * 0.6, y), QPointF(s * 0.96, y));
  }
  return pixmap;
}

}  // namespace msift::shell
