#pragma once
// TfrmSetupMain: the setup's main window. It shows the wizard pages that the driver asks
// for, builds their controls from the page records, and hands clicks, keys and the close
// button to the driver. RunWizard runs the wizard of a started session to its end.
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "setup/engine/install_hooks.h"
#include "setup/engine/interpreter.h"
#include "setup/startup/startup.h"
#include "setup/wizard/driver.h"
#include "setup/wizard/page_controls.h"

namespace setup::wizard {

class TfrmSetupMain : public QWidget, public WizardView, public engine::InstallProgress {
 public:
  TfrmSetupMain(const package::Package& package, engine::SetupVariables& variables, platform::machine::Machine& desktop,
                unsigned codePage, std::u16string tempSetupDir, QWidget* parent = nullptr);
  ~TfrmSetupMain() override;
  // Also connects the driver's download progress (DOWNLOAD) to the page's progress bars.
  void SetDriver(WizardDriver* driver);
  // The background window the main window stands over (PackageFlags byte 1).
  void SetBackWindow(class TfrmBackWindow* back) { back_ = back; }
  bool Ended() const { return ended_; }
  int ExitCode() const { return exitCode_; }
  // The container a built page's controls live in.
  QWidget* PageContainer(int page) const;

  // WizardView
  bool PageBuilt(int page) override { return pages_.count(page) != 0; }
  void BuildPage(int page) override;
  std::vector<PageControl*> Controls(int page) override;
  void SetCaption(const std::u16string& caption) override;
  void SetClientSize(int width, int height) override;
  void HideWindow() override { hide(); }
  void ShowPage(int page) override;
  void PageReady(int page) override;
  void Repaint() override { update(); }
  void SetWaitCursor(bool on) override;
  int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned style) override;
  std::optional<std::u16string> ChooseFolder(const std::u16string& start, const FolderChoiceTexts& texts) override;
  void EndProgram(int exitCode) override;
  engine::InstallProgress& Progress() override { return *this; }
  void OpenSecondary(int page) override;
  void PrepareSecondary(int page, const std::u16string& caption) override;
  void BuildSecondary(int page) override;
  std::vector<PageControl*> SecondaryControls() override { return secondaryControls_; }
  int RunSecondary() override;
  void CloseSecondary(int answer) override;
  void FreeSecondary() override;
  // The open secondary page window, if any.
  class TfrmSecondaryDialog* Secondary() const { return secondary_.get(); }

  // InstallProgress
  // The engine brings up the install page when it is not shown yet.
  void Show() override;
  void SetStatus(const std::u16string& text) override;
  void SetDetail(const std::u16string& text) override;
  void SetPosition(int percent) override;
  void ProcessEvents() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Built {
    QWidget* container = nullptr;  // the page's own controls
    std::vector<PageControl*> controls;
    int style = -1;                // the style page framing it
  };
  Built BuildInto(int page, QWidget* parent, const std::u16string& containerName);
  QFont PageFont(int page) const;
  std::filesystem::path HostFile(const std::u16string& name) const;
  void AfterShown(int page);
  void PressWhenIdle(int page, int generation);
  void PressSecondaryWhenIdle(class TfrmSecondaryDialog* window);

  const package::Package& package_;
  engine::SetupVariables& variables_;
  platform::machine::Machine& desktop_;
  unsigned codePage_;
  std::u16string tempSetupDir_;
  WizardDriver* driver_ = nullptr;
  class TfrmBackWindow* back_ = nullptr;
  std::map<int, Built> pages_;
  std::map<int, Built> styles_;  // style page -> its container (shared by the pages using it)
  std::map<int, QRect> contentAreas_;  // style page -> its kind 12 area
  int waitDepth_ = 0;
  bool ended_ = false;
  int exitCode_ = 0;
  int shownGeneration_ = 0;
  std::unique_ptr<class TfrmSecondaryDialog> secondary_;
  int secondaryPage_ = -1;
  std::vector<PageControl*> secondaryControls_;
};

// Saves a picture as DIR/NN-NAME.png when CESUITE_SCREENSHOTS names a folder (NN counts the
// pictures of the run).
void SaveScreenshot(const QPixmap& picture, const std::u16string& name);

// Runs the wizard of a started session with the run's interpreter; returns the exit code.
int RunWizard(startup::Session& session, engine::ScriptInterpreter& interpreter,
              std::function<std::unique_ptr<engine::InstallEngine>()> makeInstallEngine = {});

}  // namespace setup::wizard
