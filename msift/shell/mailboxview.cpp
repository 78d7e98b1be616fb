/*
 * CMailBoxView is the main widget: an account combo above the message list and a log combo below.
 * It keeps the current account's settings and the global settings read from the registry, and
 * starts the POP3 session and the SMTP sender on their own threads. Their callbacks (log lines,
 * progress, list contents, keep-alive, channel close) reach the widget through OnUiThread. The
 * flags in shared_ are the state shared by the threads: two running flags and an abort request.
 * The check cells mirror the flags in session_.Displayed(). Initialize must run after construction
 * to load the accounts.
 */
#include "msift/shell/mailboxview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QThread>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <climits>

#include "msift/shell/dialogs.h"
#include "msift/accounts/stores.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace msift::shell {

namespace ui = platform::ui;
namespace progress = transport::progress;

namespace {

QString Wide(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

platform::registry::Hive& Registry() { return platform::machine::Machine::Device().Registry(); }

// Widths of the Read, Receive and Delete columns, normal and collapsed.
constexpr int kCheckWidths[2][3] = {{45, 60, 54}, {25, 25, 26}};

}  // namespace

// Members are initialized in declaration order, so codePage_ must be declared before session_ and
// sender_, which are given its value.
CMailBoxView::CMailBoxView(QWidget* parent)
    : QWidget(parent),
      codePage_(platform::machine::Machine::Device().AnsiCodePage()),
      session_(shared_, *this, codePage_),
      sender_(shared_, *this, codePage_) {
  accountCombo_ = new QComboBox;
  list_ = new CXListCtrl({"", "Read", "Receive", "Delete", "Size", "From", "To", "Subject", "Time"},
                         {kColRead, kColReceive, kColDelete});
  logCombo_ = new QComboBox;
  logCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  logCombo_->setMinimumContentsLength(10);
  accountCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(accountCombo_);
  layout->addWidget(list_, 1);
  layout->addWidget(logCombo_);
  for (int column : {kColRead, kColReceive, kColDelete}) list_->SetHeaderImage(column, kHeaderUnchecked);

  connect(accountCombo_, &QComboBox::activated, this, &CMailBoxView::OnAccountSelected);
  connect(list_, &CXListCtrl::CheckBoxClicked, this, &CMailBoxView::OnCheckBoxClicked);
  connect(list_, &CXListCtrl::HeaderClicked, this, &CMailBoxView::OnHeaderClicked);
  connect(&keepAliveTimer_, &QTimer::timeout, this, [this] { session_.KeepAliveTick(); });
  // Each cyclic check fires once. RestartCyclicCheck arms it again when a run ends without an open
  // channel, or when the channel closes.
  cyclicTimer_.setSingleShot(true);
  connect(&cyclicTimer_, &QTimer::timeout, this, [this] {
    cyclicTimer_.stop();
    OnGetMail();
  });
  // Help is launched through this replaceable function; OnContents calls it.
  starter_ = [](const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
  };
}

CMailBoxView::~CMailBoxView() { Shutdown(); }

// Returns early only when no worker is running and neither thread still needs a join; otherwise it
// asks the workers to abort and waits for them.
void CMailBoxView::Shutdown() {
  keepAliveTimer_.stop();
  cyclicTimer_.stop();
  if (!shared_.pop3WorkerRunning && !worker_.joinable() && !shared_.smtpWorkerRunning && !smtpWorker_.joinable())
    return;
  shared_.abortRequested = true;
  WaitForWorker();
}

// From a worker thread the call blocks until the UI thread has run f, so callers may pass lambdas
// that capture locals by reference.
template <typename F>
void CMailBoxView::OnUiThread(F&& f) {
  if (QThread::currentThread() == thread())
    f();
  else
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

// Events keep being processed while waiting, because a finishing worker makes a blocking
// OnUiThread call that only the UI thread can serve. Both threads are joined once their flags
// drop.
void CMailBoxView::WaitForWorker() {
  while (shared_.pop3WorkerRunning || shared_.smtpWorkerRunning) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (worker_.joinable()) worker_.join();
  if (smtpWorker_.joinable()) smtpWorker_.join();
}

void CMailBoxView::Initialize() {
  // With no accounts, or an unreadable list, the user is asked at once to create one.
  if (!LoadAccounts()) OnNewAccount();
  SetCheckColumnWidths();
  for (int column : {kColNumber, kColSize, kColFrom, kColTo, kColSubject, kColTime})
    list_->SetColumnWidth(column, LVSCW_AUTOSIZE_USEHEADER);
}

// --- accounts and settings ---

bool CMailBoxView::LoadAccounts() {
  auto names = accounts::AccountNames(Registry(), codePage_);
  // A failed read reports that there are no accounts and leaves the combo as it was.
  if (!names) {
    emit AccountsChanged(false);
    return false;
  }
  accountCombo_->clear();
  accountNames_ = *names;
  for (const auto& name : accountNames_) accountCombo_->addItem(Wide(platform::text::AnsiToWide(name, codePage_)));
  emit AccountsChanged(!accountNames_.empty());
  if (accountNames_.empty()) return false;

  auto last = accounts::LoadLastAccount(Registry());
  if (!last) {
    currentIndex_ = 0;
    currentAccount_ = accountNames_.front();
    accountCombo_->setCurrentIndex(0);
  } else {
    currentAccount_ = *last;
    currentIndex_ = -1;
    for (std::size_t i = 0; i < accountNames_.size(); ++i)
      if (accountNames_[i] == *last) currentIndex_ = static_cast<int>(i);
    if (currentIndex_ >= 0) {
      accountCombo_->setCurrentIndex(currentIndex_);
    } else {
      accountCombo_->setCurrentIndex(0);
      OnAccountSelected(0);
    }
  }
  // Loaded only after currentAccount_ is set, since the settings are read under that account's
  // name.
  LoadAccountSettings();
  globals_ = accounts::LoadGlobalSettings(Registry());
  ApplyCyclicCheck();
  return true;
}

void CMailBoxView::LoadAccountSettings() { account_ = accounts::LoadAccountSettings(Registry(), currentAccount_, codePage_); }

void CMailBoxView::SaveSettings() {
  // Without an account there is no account key to write: an empty name would be the root key.
  if (currentAccount_.empty())
    accounts::SaveGlobalSettings(Registry(), globals_);
  else
    accounts::SaveSettings(Registry(), currentAccount_, account_, globals_, codePage_);
}

int CMailBoxView::CyclicPeriod() const {
  // At least a minute, and never beyond what the timer holds.
  std::uint64_t minutes = std::clamp<std::uint64_t>(account_.minutes, 1, INT_MAX / 60000);
  return static_cast<int>(minutes * 60000);
}

void CMailBoxView::ApplyCyclicCheck() {
  // A changed period restarts the countdown. RestartCyclicCheck, in contrast, never resets a
  // countdown that is already running.
  if (account_.cyclicCheck) {
    // A changed period takes effect at once.
    if (!cyclicTimer_.isActive() || cyclicTimer_.interval() != CyclicPeriod()) cyclicTimer_.start(CyclicPeriod());
  } else {
    cyclicTimer_.stop();
  }
}

void CMailBoxView::RestartCyclicCheck() {
  if (account_.cyclicCheck && !cyclicTimer_.isActive()) cyclicTimer_.start(CyclicPeriod());
}

void CMailBoxView::OnAccountSelected(int index) {
  // Switching accounts is refused during a run or while connected, and the combo goes back to the
  // account in use.
  if (shared_.pop3WorkerRunning || session_.IsOpen()) {
    ui::MessageBox(this, u"Server is connected.\nDisconnect to change account!", u"Mailsift", ui::MB_OK | ui::MB_ICONWARNING);
    accountCombo_->setCurrentIndex(currentIndex_);
    return;
  }
  // An index outside the list changes nothing.
  if (index < 0 || static_cast<std::size_t>(index) >= accountNames_.size()) return;
  currentIndex_ = index;
  currentAccount_ = accountNames_[index];
  LoadAccountSettings();
  globals_.lastAccount = currentAccount_;
  accounts::SaveLastAccount(Registry(), currentAccount_);
  ApplyCyclicCheck();
}

void CMailBoxView::OnNewAccount() {
  std::string name;
  // Repeats until the name differs from every existing account, compared as wide text ignoring
  // case. Cancel on either dialog, the name dialog or the warning, ends without creating anything.
  for (;;) {
    CNewAccountDlg dialog(this);
    if (RunModal(dialog) != QDialog::Accepted) return;
    name = dialog.Name();
    bool exists = false;
    for (const auto& existing : accountNames_)
      exists = exists || platform::text::EqualsIgnoreCase(platform::text::AnsiToWide(existing, codePage_),
                                                          platform::text::AnsiToWide(name, codePage_));
    if (!exists) break;
    std::u16string text = platform::text::AnsiToWide(name, codePage_) + u" already exist. Enter different name.";
    if (ui::MessageBox(this, text, u"Account error", ui::MB_OKCANCEL | ui::MB_ICONWARNING) != ui::IDOK) return;
  }
  // The new account starts from settings derived from the current account.
  accounts::AccountSettings fresh = accounts::NewAccountFrom(account_);
  auto stores = accounts::StoreDisplayNames();
  // Cancel on the properties dialog only reopens it: once named, the account is created only
  // through OK.
  for (;;) {
    CAccountPropertiesDlg dialog(fresh, stores, this);
    if (RunModal(dialog) == QDialog::Accepted) {
      fresh = dialog.Values();
      break;
    }
  }
  currentAccount_ = name;
  account_ = fresh;
  globals_.lastAccount = name;
  SaveSettings();
  // Reloads the combo from the registry, which now holds the new account.
  LoadAccounts();
}

void CMailBoxView::OnDeleteAccount() {
  if (currentAccount_.empty()) {
    AppendLog(u"ERROR: Create account!");
    return;
  }
  if (ui::MessageBox(this, u"Are you sure to delete this account?", u"Delete Account", ui::MB_YESNO | ui::MB_ICONQUESTION) !=
      ui::IDYES)
    return;
  // Removes both the registry entry and the account's seen-id file.
  accounts::DeleteAccount(Registry(), currentAccount_, codePage_);
  pop3::DeleteSeenIdFile(currentAccount_, codePage_);
  globals_.lastAccount.clear();
  // When no account is left, or the list cannot be read, the view is left with no current account.
  if (!LoadAccounts()) {
    currentAccount_.clear();
    currentIndex_ = -1;
    accountCombo_->clear();
    emit AccountsChanged(false);
  }
}

void CMailBoxView::OnReceiveProperties() {
  if (currentAccount_.empty()) {
    AppendLog(u"ERROR: Create account!");
    return;
  }
  CAccountPropertiesDlg dialog(account_, accounts::StoreDisplayNames(), this);
  if (RunModal(dialog) != QDialog::Accepted) return;
  account_ = dialog.Values();
  SaveSettings();
  // A changed cyclic setting or period takes effect at once.
  ApplyCyclicCheck();
}

void CMailBoxView::OnSendProperties() {
  if (currentAccount_.empty()) {
    AppendLog(u"ERROR: Create account!");
    return;
  }
  CSendPropertiesDlg dialog(account_, accounts::StoreDisplayNames(), this);
  if (RunModal(dialog) != QDialog::Accepted) return;
  account_ = dialog.Values();
  SaveSettings();
}

void CMailBoxView::OnPreferences() {
  CPreferencesDlg dialog(globals_, this);
  if (RunModal(dialog) != QDialog::Accepted) return;
  globals_ = dialog.Values();
  SaveSettings();
  // Text column widths are set only when the list has rows to size them by.
  SetCheckColumnWidths();
  if (list_->rowCount() > 0) SetTextColumnWidths();
}

// --- the runs ---

pop3::RunSettings CMailBoxView::CurrentRunSettings() const {
  // A snapshot copied into the worker's lambda, so edits made during a run do not reach it.
  pop3::RunSettings settings;
  settings.accountName = currentAccount_;
  settings.account = account_;
  settings.autoconnection = globals_.autoconnection != 0;
  return settings;
}

void CMailBoxView::StartWorker(std::function<void()> run) {
  // Joins the previous, finished thread before reusing worker_; assigning to a joinable
  // std::thread would terminate the program.
  if (worker_.joinable()) worker_.join();
  // Set before the thread starts, so a second Get Mail or Perform sees the run at once.
  shared_.pop3WorkerRunning = true;
  emit Pop3RunningChanged(true);
  worker_ = std::thread([this, run = std::move(run)] {
    run();
    OnUiThread([this] {
      emit Pop3RunningChanged(false);
      // Every way a run ends leaves the next cyclic check waiting, also a run that failed
      // before there was a channel to close.
      if (!session_.IsOpen()) RestartCyclicCheck();
    });
    // Cleared only after the UI-thread work above, so the run still counts as active while its end
    // is handled.
    shared_.pop3WorkerRunning = false;
  });
}

void CMailBoxView::OnGetMail() {
  if (shared_.pop3WorkerRunning) return;
  // With the channel already open, Get Mail acts as Perform.
  if (session_.IsOpen()) {
    OnPerform();
    return;
  }
  StartWorker([this, settings = CurrentRunSettings()] { session_.GetMailRun(settings); });
}

void CMailBoxView::OnPerform() {
  // The worker flag first: while a worker runs, only it may look at the channel.
  if (shared_.pop3WorkerRunning || !session_.IsOpen()) {
    // Emits the current state so that the buttons match the real state.
    emit Pop3RunningChanged(shared_.pop3WorkerRunning);
    return;
  }
  StartWorker([this, account = account_] { session_.PerformRun(account); });
}

void CMailBoxView::OnSendMail() {
  if (shared_.smtpWorkerRunning) {
    emit SmtpRunningChanged(true);
    return;
  }
  if (smtpWorker_.joinable()) smtpWorker_.join();
  smtp::SendSettings settings;
  settings.accountName = currentAccount_;
  settings.account = account_;
  settings.autoconnection = globals_.autoconnection != 0;
  // Same pattern as StartWorker, with the SMTP thread and flag.
  shared_.smtpWorkerRunning = true;
  emit SmtpRunningChanged(true);
  smtpWorker_ = std::thread([this, settings] {
    sender_.SendRun(settings);
    OnUiThread([this] { emit SmtpRunningChanged(false); });
    shared_.smtpWorkerRunning = false;
  });
}

void CMailBoxView::OnDisconnect() {
  // Disconnect stops a running worker of either side.
  if (shared_.pop3WorkerRunning || shared_.smtpWorkerRunning)
    shared_.abortRequested = true;
  else if (session_.IsOpen())
    session_.Disconnect();
}

// --- what the session shows ---

void CMailBoxView::AppendLog(std::u16string_view text) {
  // The time stamp is taken on the calling thread, when the event happened.
  QString line = QTime::currentTime().toString("HH:mm:ss") + ": " + Wide(text);
  OnUiThread([this, line] {
    logCombo_->addItem(line);
    logCombo_->setCurrentIndex(logCombo_->count() - 1);
    // Once the log holds more than kMaxLogLines lines, the oldest one is removed.
    if (logCombo_->count() > kMaxLogLines) logCombo_->removeItem(0);
  });
}

void CMailBoxView::Progress(std::uint32_t number, std::uint32_t event) {
  OnUiThread([this, number, event] { HandleProgress(number, event); });
}

int CMailBoxView::ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned style) {
  // Stays IDCANCEL unless the box ran; because OnUiThread blocks, the lambda has set answer before
  // it is returned.
  int answer = ui::IDCANCEL;
  std::u16string t(text), c(caption);
  OnUiThread([&] { answer = ui::MessageBox(this, t, c, style); });
  return answer;
}

void CMailBoxView::HandleProgress(std::uint32_t number, std::uint32_t event) {
  // The event packs an action with flag bits: whether the counts are messages, and whether a new
  // item starts.
  std::uint32_t action = event & progress::kActionMask;
  bool messages = (event & progress::kMessageKind) != 0;
  bool nextItem = (event & progress::kNextItem) != 0;
  switch (action) {
    case progress::kOpen:
      // An open with a count of 0 shows no dialog; any earlier dialog is replaced by a new one.
      if (number == 0) return;
      delete progress_;
      progress_ = new CProgressDlg(this, number, messages);
      progress_->show();
      return;
    case progress::kAddBytes:
      if (progress_) progress_->AddBytes(number, nextItem);
      return;
    case progress::kClose:
      if (progress_) {
        progress_->hide();
        // deleteLater, as this runs inside the event handling of the UI thread.
        progress_->deleteLater();
        progress_ = nullptr;
      }
      return;
    case progress::kFinal:
      if (progress_) progress_->ShowFinal();
      return;
  }
}

QString CMailBoxView::CellText(const std::optional<std::string>& text) const {
  // An absent field is an empty cell; long text is cut to kMaxCellChars UTF-16 units after
  // conversion.
  if (!text) return {};
  std::u16string wide = platform::text::AnsiToWide(*text, codePage_);
  if (wide.size() > kMaxCellChars) wide.resize(kMaxCellChars);
  return Wide(wide);
}

void CMailBoxView::FillList(const std::vector<pop3::HeaderEntry>& entries) {
  // Capturing entries by reference works because OnUiThread blocks until the lambda has run.
  // receiveCount_ is recounted from the receive flags.
  OnUiThread([this, &entries] {
    list_->SetRedraw(false);
    list_->SetItemCount(static_cast<int>(entries.size()));
    receiveCount_ = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      int row = static_cast<int>(i);
      list_->InsertItem(row, QString::number(row + 1));
      list_->SetCheck(row, kColRead, e.read != 0);
      list_->SetCheck(row, kColReceive, e.receive != 0);
      list_->SetCheck(row, kColDelete, e.remove != 0);
      list_->SetItemText(row, kColSize, QString::number(e.size));
      list_->SetItemText(row, kColFrom, CellText(e.from));
      list_->SetItemText(row, kColTo, CellText(e.to));
      list_->SetItemText(row, kColSubject, CellText(e.subject));
      list_->SetItemText(row, kColTime, CellText(e.date));
      receiveCount_ += e.receive ? 1 : 0;
    }
    list_->SetRedraw(true);
    list_->SetColumnWidth(kColNumber, LVSCW_AUTOSIZE);
    list_->SetColumnWidth(kColSize, LVSCW_AUTOSIZE);
    SetTextColumnWidths();
  });
}

void CMailBoxView::ChannelClosed() {
  // Empties the list, resets the header marks and widths, and arms the next cyclic check.
  OnUiThread([this] {
    list_->SetRedraw(false);
    list_->DeleteAllItems();
    for (int column : {kColRead, kColReceive, kColDelete}) list_->SetHeaderImage(column, kHeaderUnchecked);
    for (int column : {kColNumber, kColSize, kColFrom, kColTo, kColSubject, kColTime})
      list_->SetColumnWidth(column, LVSCW_AUTOSIZE_USEHEADER);
    list_->SetRedraw(true);
    receiveCount_ = 0;
    RestartCyclicCheck();
  });
}

void CMailBoxView::StartKeepAlive(unsigned milliseconds) {
  // This timer repeats; each tick calls the session's KeepAliveTick.
  OnUiThread([this, milliseconds] { keepAliveTimer_.start(static_cast<int>(milliseconds)); });
}

void CMailBoxView::StopKeepAlive() {
  OnUiThread([this] { keepAliveTimer_.stop(); });
}

// --- the list ---

void CMailBoxView::SetCheckColumnWidths() {
  const int* widths = kCheckWidths[globals_.collapseHeaders ? 1 : 0];
  list_->SetColumnWidth(kColRead, widths[0]);
  list_->SetColumnWidth(kColReceive, widths[1]);
  list_->SetColumnWidth(kColDelete, widths[2]);
}

void CMailBoxView::SetTextColumnWidths() {
  for (int column : {kColFrom, kColTo, kColSubject, kColTime})
    list_->SetColumnWidth(column, globals_.collapseToFixedSize ? static_cast<int>(globals_.columnWidth) : LVSCW_AUTOSIZE);
}

void CMailBoxView::OnCheckBoxClicked(int row, int column) {
  // The marks live in the session's displayed entries; the cells only show them. Rows outside
  // those entries are ignored.
  auto& entries = session_.Displayed();
  if (row < 0 || static_cast<std::size_t>(row) >= entries.size()) return;
  auto& entry = entries[row];
  if (shared_.pop3WorkerRunning) {
    // A worker reads the marks now: the click does not count.
    int flag = column == kColRead ? entry.read : column == kColReceive ? entry.receive : entry.remove;
    list_->SetCheck(row, column, flag != 0);
    return;
  }
  bool checked = list_->GetCheck(row, column);
  switch (column) {
    case kColRead:
      entry.read = checked ? 1 : 0;
      break;
    case kColReceive:
      // The count changes only when the state really flips, so a repeated click does not count
      // twice.
      if ((entry.receive != 0) != checked) receiveCount_ += checked ? 1 : -1;
      entry.receive = checked ? 1 : 0;
      // With auto-mark, Read follows Receive in both the flag and the cell.
      if (globals_.autoMarkAsRead) {
        entry.read = entry.receive;
        list_->SetCheck(row, kColRead, checked);
      }
      break;
    case kColDelete:
      entry.remove = checked ? 1 : 0;
      break;
  }
}

// cells also updates the check boxes. With Receive and auto-mark, Read follows. The receive count
// becomes all rows or none.
void CMailBoxView::SetAllFlags(int column, bool mark, bool cells) {
  auto& entries = session_.Displayed();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto& e = entries[i];
    if (column == kColRead) e.read = mark ? 1 : 0;
    if (column == kColReceive) e.receive = mark ? 1 : 0;
    if (column == kColDelete) e.remove = mark ? 1 : 0;
    if (column == kColReceive && globals_.autoMarkAsRead) e.read = e.receive;
    if (cells) {
      list_->SetCheck(static_cast<int>(i), column, mark);
      if (column == kColReceive && globals_.autoMarkAsRead) list_->SetCheck(static_cast<int>(i), kColRead, mark);
    }
  }
  if (column == kColReceive) {
    receiveCount_ = mark ? static_cast<int>(entries.size()) : 0;
    if (globals_.autoMarkAsRead && !entries.empty()) list_->SetHeaderImage(kColRead, mark ? kHeaderChecked : kHeaderUnchecked);
  }
}

void CMailBoxView::OnHeaderClicked(int column) {
  if (!list_->IsCheckColumn(column)) return;
  // With no rows there is nothing to mark, and the header stays unchecked.
  if (session_.Displayed().empty()) {
    list_->SetHeaderImage(column, kHeaderUnchecked);  // nothing to mark
    return;
  }
  if (shared_.pop3WorkerRunning) {
    // A worker reads the marks now: the click does not count.
    list_->SetHeaderImage(column, list_->HeaderImage(column) == kHeaderChecked ? kHeaderUnchecked : kHeaderChecked);
    return;
  }
  // The cells follow the marks, so the list always shows what Perform will do.
  SetAllFlags(column, list_->HeaderImage(column) == kHeaderChecked, true);
}

void CMailBoxView::OnMarkAll(int column, bool mark) {
  // Ignored during a run; the header image changes only when there are rows.
  if (shared_.pop3WorkerRunning) return;
  SetAllFlags(column, mark, true);
  if (!session_.Displayed().empty()) list_->SetHeaderImage(column, mark ? kHeaderChecked : kHeaderUnchecked);
}

// --- help and about ---

QString CMailBoxView::HelpFilePath() {
  // The program's help file is its own path with the extension ".hlp"; the viewer reads the
  // file of the same name ending in "htp".
  QString program = QCoreApplication::applicationFilePath();
  QFileInfo info(program);
  QString helpFile = info.absolutePath() + "/" + info.completeBaseName() + ".hlp";
  // For example, /app/msift gives /app/msift.hlp; chop(3) leaves /app/msift., and the result is
  // /app/msift.htp.
  helpFile.chop(3);
  return helpFile + "htp";
}

void CMailBoxView::OnContents() {
  // The help viewer is expected next to the program and is given the help file path.
  QString viewer = QCoreApplication::applicationDirPath() + "/peghelp";
  starter_(viewer, {HelpFilePath()});
}

void CMailBoxView::OnAbout() {
  CAboutDlg dialog(this);
  // The result is ignored, since About only shows information.
  RunModal(dialog);
}

}  // namespace msift::shell
