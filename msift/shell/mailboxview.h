#pragma once
// The mailbox window's document and view. CMailBoxView is the hub of the program: it holds the
// account's settings, the POP3 session with its channel, the header list and the log, and
// starts the worker runs. Workers reach it only through blocking calls onto its own thread.
#include <QComboBox>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "msift/pop3/session.h"
#include "msift/smtp/sender.h"
#include "msift/accounts/accounts.h"
#include "msift/shell/progressdlg.h"
#include "msift/shell/xlistctrl.h"

namespace msift::shell {

// The document of the single-document window; the data lives in the view.
class CMailBoxDoc : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
};

// Header list columns.
enum Column : int {
  kColNumber = 0,
  kColRead = 1,
  kColReceive = 2,
  kColDelete = 3,
  kColSize = 4,
  kColFrom = 5,
  kColTo = 6,
  kColSubject = 7,
  kColTime = 8,
};

inline constexpr int kMaxLogLines = 50;
inline constexpr int kMaxCellChars = 255;

// Starts a program with arguments (the help viewer); tests replace it.
using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

class CMailBoxView : public QWidget, public pop3::SessionView {
  Q_OBJECT
 public:
  explicit CMailBoxView(QWidget* parent = nullptr);
  ~CMailBoxView() override;

  // Start-up: loads the accounts (asks for a new one when there is none) and sets the widths
  // of the check-box columns.
  void Initialize();

  // Accounts and settings.
  bool LoadAccounts();
  void LoadAccountSettings();
  void SaveSettings();

  // Commands.
  void OnNewAccount();
  void OnDeleteAccount();
  void OnReceiveProperties();
  void OnSendProperties();
  void OnPreferences();
  void OnAccountSelected(int index);
  void OnGetMail();
  void OnPerform();
  void OnSendMail();
  void OnDisconnect();
  void OnMarkAll(int column, bool mark);
  void OnContents();
  void OnAbout();

  // The log: "HH:MM:SS: text", newest selected, at most 50 lines. Any thread.
  void AppendLog(std::u16string_view text) override;

  // What the POP3 session shows (any thread; blocking calls onto this one).
  void Progress(std::uint32_t number, std::uint32_t event) override;
  int ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned style) override;
  void FillList(const std::vector<pop3::HeaderEntry>& entries) override;
  void ChannelClosed() override;
  void StartKeepAlive(unsigned milliseconds) override;
  void StopKeepAlive() override;

  // State, for the frame and for tests.
  bool Pop3WorkerRunning() const { return shared_.pop3WorkerRunning; }
  bool SmtpWorkerRunning() const { return shared_.smtpWorkerRunning; }
  bool Connected() const { return session_.IsOpen(); }
  bool HasAccount() const { return !currentAccount_.empty(); }
  const std::string& CurrentAccount() const { return currentAccount_; }
  const accounts::AccountSettings& Account() const { return account_; }
  const accounts::GlobalSettings& Globals() const { return globals_; }
  accounts::AccountSettings& Account() { return account_; }
  accounts::GlobalSettings& Globals() { return globals_; }
  int ReceiveCount() const { return receiveCount_; }
  std::vector<pop3::HeaderEntry>& Entries() { return session_.Displayed(); }
  QComboBox* AccountCombo() const { return accountCombo_; }
  CXListCtrl* List() const { return list_; }
  QComboBox* LogCombo() const { return logCombo_; }
  CProgressDlg* ProgressDialog() const { return progress_; }
  QTimer* KeepAliveTimer() { return &keepAliveTimer_; }
  QTimer* CyclicTimer() { return &cyclicTimer_; }
  // Lets the workers finish, handling their calls meanwhile (used at exit and by tests).
  void WaitForWorker();
  // Stops the timers and a running worker (asked to abort), before the window goes.
  void Shutdown();
  void SetProgramStarter(ProgramStarter starter) { starter_ = std::move(starter); }
  // The help file: the program's help file path with its last three characters replaced by
  // "htp".
  static QString HelpFilePath();

 signals:
  // A POP3 worker started or ended (the "Get Mail" button is shown pressed meanwhile).
  void Pop3RunningChanged(bool running);
  // An SMTP worker started or ended (the "Send Mail" button is shown pressed meanwhile).
  void SmtpRunningChanged(bool running);
  // Whether an account exists (the account entries of the menu follow).
  void AccountsChanged(bool anyAccount);

 private:
  template <typename F>
  void OnUiThread(F&& f);
  void StartWorker(std::function<void()> run);
  void HandleProgress(std::uint32_t number, std::uint32_t event);
  void OnCheckBoxClicked(int row, int column);
  void OnHeaderClicked(int column);
  void SetAllFlags(int column, bool mark, bool cells);
  void SetCheckColumnWidths();
  void SetTextColumnWidths();
  void ApplyCyclicCheck();
  void RestartCyclicCheck();
  int CyclicPeriod() const;
  pop3::RunSettings CurrentRunSettings() const;
  QString CellText(const std::optional<std::string>& text) const;

  unsigned codePage_;
  transport::SharedState shared_;
  pop3::Session session_;
  std::thread worker_;
  smtp::Sender sender_;
  std::thread smtpWorker_;

  std::vector<std::string> accountNames_;
  std::string currentAccount_;
  int currentIndex_ = -1;
  accounts::AccountSettings account_;
  accounts::GlobalSettings globals_;
  int receiveCount_ = 0;

  QComboBox* accountCombo_;
  CXListCtrl* list_;
  QComboBox* logCombo_;
  CProgressDlg* progress_ = nullptr;
  QTimer keepAliveTimer_;
  QTimer cyclicTimer_;
  ProgramStarter starter_;
};

}  // namespace msift::shell
