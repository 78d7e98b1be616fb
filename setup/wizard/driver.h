#pragma once
// The wizard driver behind TfrmSetupMain: requirement checks, pages shown one at a time with
// their four scripts and vetoes, next/previous/go-to, the "INSTALL" page, the wizard
// commands of the script interpreter, folder choice, and the close rules. It draws nothing:
// the window reaches it through WizardView and the controls through PageControl, so tests
// drive it with recording fakes.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "setup/install/install.h"
#include "setup/engine/install_hooks.h"
#include "setup/engine/interpreter.h"
#include "setup/engine/script_hooks.h"
#include "setup/engine/variables.h"
#include "setup/package/package.h"
#include "setup/wizard/page_records.h"

namespace setup::wizard {

// A control of a built page as the driver reaches it. Controls without items or values keep
// the defaults.
class PageControl {
 public:
  virtual ~PageControl() = default;
  virtual ControlClass Class() const = 0;
  virtual const package::TSetupControl& Record() const = 0;
  virtual std::u16string ControlName() const = 0;
  // The value bound to the record's variable: nothing when the control has none to store
  // (a radio button that is not checked stores nothing).
  virtual std::optional<std::u16string> StoredValue() const { return std::nullopt; }
  // Sets the control from its variable's (expanded) value.
  virtual void LoadValue(const std::u16string& value) { (void)value; }
  // The caption with variables expanded (labels, buttons, boxes, frames).
  virtual void SetCaption(const std::u16string& caption) { (void)caption; }
  virtual std::vector<std::u16string> Items() const { return {}; }
  virtual void SetItems(const std::vector<std::u16string>& items) { (void)items; }
  virtual bool ItemSelected(int index) const { (void)index; return false; }
  virtual void SetItemSelected(int index, bool selected) { (void)index; (void)selected; }
  virtual void SetEnabled(bool enabled) { (void)enabled; }
};

// The texts of the folder choice window (messages 46 to 49, 0 and 1, expanded).
struct FolderChoiceTexts {
  std::u16string caption, directoryLabel, directoriesLabel, drivesLabel, ok, cancel;
};

// The main window as the driver uses it.
class WizardView {
 public:
  virtual ~WizardView() = default;
  virtual bool PageBuilt(int page) = 0;
  // Builds the page's controls (into its style page's content area when it names one).
  virtual void BuildPage(int page) = 0;
  // The built page's controls, its style page's first, in creation order.
  virtual std::vector<PageControl*> Controls(int page) = 0;
  virtual void SetCaption(const std::u16string& caption) = 0;
  // Resizes the client area when it differs, centred on the screen.
  virtual void SetClientSize(int width, int height) = 0;
  virtual void HideWindow() = 0;
  // Shows the page's controls and the window; the window then reports the page as shown.
  virtual void ShowPage(int page) = 0;
  // The page's shown script has run: the page is ready for its user.
  virtual void PageReady(int page) { (void)page; }
  virtual void Repaint() = 0;
  virtual void SetWaitCursor(bool on) = 0;
  virtual int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned style) = 0;
  // The folder choice window; the chosen folder, or nothing when cancelled.
  virtual std::optional<std::u16string> ChooseFolder(const std::u16string& start, const FolderChoiceTexts& texts) = 0;
  // Ends the program's event loop with this exit code.
  virtual void EndProgram(int exitCode) = 0;

  // The secondary page window (command 19), one at a time. Open creates it; Prepare gives it
  // the page's caption, font and size, centred on the screen; Build makes the page's
  // controls in it; Run shows it modally until it closes and gives its answer (its first
  // paint calls WizardDriver::SecondaryFirstPaint); Close ends it with an answer; Free
  // destroys it and brings the main window back on top.
  virtual void OpenSecondary(int page) { (void)page; }
  virtual void PrepareSecondary(int page, const std::u16string& caption) { (void)page; (void)caption; }
  virtual void BuildSecondary(int page) { (void)page; }
  virtual std::vector<PageControl*> SecondaryControls() { return {}; }
  virtual int RunSecondary() { return 2; }
  virtual void CloseSecondary(int answer) { (void)answer; }
  virtual void FreeSecondary() {}
  // Where the install engine reports.
  virtual engine::InstallProgress& Progress() = 0;
};

// What the requirement checks compare with.
struct HostFacts {
  std::uint32_t windowsVersion = 0;  // major << 24 | minor << 16 | (build & 0xFFFF)
  bool nt = true;
  std::uint16_t servicePack = 0;  // major × 256 + minor
  int screenWidth = 0, screenHeight = 0;
  int colorDepth = 0;
  std::uint64_t memory = 0;  // units of 1,000,000 bytes
  bool firstVolumeMissing = false;  // the install archive is outside and ".001" is missing
};

// The first requirement not met: its message number and %ErrorCode%.
struct RequirementFailure {
  int message = 0;
  int errorCode = 0;
};
std::optional<RequirementFailure> CheckRequirements(const package::TSetupProperties& properties, const HostFacts& host);
std::uint32_t PackWindowsVersion(unsigned major, unsigned minor, unsigned build);

// The desktop machine's facts: windows-version, nt and service-pack ("major.minor") from its
// settings; screen, colour depth and memory from the host unless the settings screen-width,
// screen-height, color-depth or memory (units of 1,000,000 bytes) say otherwise.
HostFacts DesktopFacts(const platform::machine::Machine& desktop, const engine::DisplayInfo& display);
// The display with the desktop machine's screen and colour settings applied.
engine::DisplayInfo DesktopDisplay(const platform::machine::Machine& desktop, const engine::DisplayInfo& host);

// Where the folder choice starts: the folder without its trailing backslash, or its nearest
// existing parent; %WinDir% when none exists, for a relative path, or when the path stops
// shrinking.
std::u16string FolderChoiceStart(std::u16string folder, const std::function<bool(const std::u16string&)>& exists,
                                 const std::u16string& winDir);

struct WizardContext {
  const package::Package* package = nullptr;
  engine::SetupVariables* variables = nullptr;
  engine::ScriptInterpreter* interpreter = nullptr;
  platform::machine::Machine* desktop = nullptr;
  // Message n of the current language, unexpanded.
  std::function<std::u16string(int)> message;
  HostFacts host;
  std::u16string firstVolumeFile;  // the ".001" file named by message 19
  // Makes the install engine for command 23; none: the command is traced and does nothing.
  std::function<std::unique_ptr<engine::InstallEngine>()> makeInstallEngine;
  // The copying window, for packages without an "INSTALL" page; and whether the install
  // must end the run (message 13 was shown).
  std::function<engine::InstallWindow*()> copyingWindow;
  std::function<bool()> installMustEnd;
  // The file prompt of a removal (command 58): caption, question, the four buttons, the
  // existing file's heading, the file. None: its default answer, No.
  std::function<int(const std::u16string&, const std::u16string&, const std::array<std::u16string, 4>&,
                    const std::u16string&, const std::u16string&)>
      askFileRemoval;
  // Trace lines (for the setup log on stderr).
  std::function<void(const std::string&)> trace;
  // The device builds a removal (command 58) applies while its scripts run; see
  // uninstall::UninstallCallbacks::deviceBuilds. None: the device link keeps its list.
  std::function<void(const std::vector<package::TRapiDeviceRecord>* builds)> useDeviceBuilds;
};

class WizardDriver : public engine::WizardHooks {
 public:
  WizardDriver(WizardContext context, WizardView& view);
  ~WizardDriver() override;

  // Checks the requirements and shows the first page. Returns the exit code when the run
  // ends here (a requirement failure, or a package without pages), else nothing.
  std::optional<int> Start();

  bool ShowPage(std::u16string_view name);
  void Next();
  void Previous();
  // The close rules; true when the program ends.
  bool CloseRequest();
  // A control was clicked or changed by the user: its value is stored and its script runs.
  void ControlEvent(PageControl& control);
  // Unattended runs: presses the current page's default button. False (after writing the
  // line that says so) when the page has none.
  bool PressDefaultButton();
  // The secondary page: its window's first paint runs the page's shown script (a failure
  // with %CanClose% not "0" closes it with answer 3); unattended, its default button is
  // pressed, and it is closed with answer 2 when it has none or stays open after it.
  void SecondaryFirstPaint();
  void PressSecondaryDefaultButton();
  bool SecondaryOpen() const { return secondary_ >= 0; }
  // The default button of a page: a button of kind 2 among its controls or its style's.
  PageControl* DefaultButton(int page);

  int CurrentPage() const { return current_; }
  // Scripts of a page being shown, or the install engine, are running.
  bool Busy() const { return showing_ || installing_; }
  std::u16string CurrentPageName() override;
  bool Finished() const { return finished_; }
  bool Installing() override { return installing_; }
  const std::vector<int>& NormalPages() const { return normalPages_; }
  int FindPage(std::u16string_view name) const;  // -1 when none

  // Wizard hooks of the interpreter.
  void Command(std::uint8_t op, const std::u16string& arg1, const std::u16string& arg2,
               const std::u16string& arg3) override;
  void EndOfRun() override;
  engine::ScriptListControl* FindListControl(const std::u16string& name) override;
  void DownloadProgress(std::uint64_t received, std::uint64_t total, bool ended) override;

  // Registered by the window: DOWNLOAD's percentage.
  std::function<void(int percent)> onDownloadProgress;

 private:
  bool RunPageScript(int page, int which);
  bool Vetoed(bool scriptResult);
  void StoreValues(int page);
  void LoadValues(int page);
  void EndRun(int exitCode);
  void Install();
  void RemoveProduct(const std::u16string& resultVariable, const std::u16string& software,
                     const std::u16string& company);
  void ChooseFolder(const std::u16string& variable);
  void ShowSecondary(const std::u16string& name);
  void CloseSecondary(int answer);
  // The controls the list and refresh commands act on: the secondary page's while it is
  // open, else the current page's.
  std::vector<PageControl*> ActiveControls();
  void StoreControls(const std::vector<PageControl*>& controls);
  void LoadControls(const std::vector<PageControl*>& controls);
  // Fills the not-deleted list controls of the built pages (all of them, or one page).
  void ShowNotDeleted(int onlyPage = -1);
  std::vector<PageControl*> NamedControls(const std::u16string& name, bool (*suitable)(ControlClass));
  std::u16string Expand(std::u16string_view text) { return variables_.Expand(text); }
  std::u16string Wide(const std::string& bytes) const { return variables_.Wide(bytes); }
  std::u16string Message(int n);
  std::u16string Title();
  void Trace(const std::string& line);

  WizardContext context_;
  const package::Package& package_;
  engine::SetupVariables& variables_;
  engine::ScriptInterpreter& interpreter_;
  WizardView& view_;
  std::vector<int> normalPages_;  // pages that are not style pages and not "INSTALL", in order
  int current_ = -1;
  int beforeInstall_ = -1;  // the page remembered before "INSTALL"
  bool jumped_ = false;
  bool finished_ = false;
  bool installing_ = false;
  bool ended_ = false;
  bool showing_ = false;  // inside ShowPage: the page's own scripts are running
  bool ownProductRemoved_ = false;  // command 58 removed this package's own product
  std::vector<std::u16string> notDeleted_;  // the lines of command 58's last removal
  std::unique_ptr<engine::InstallEngine> engine_;
  class ListAdapter;
  std::unique_ptr<ListAdapter> listAdapter_;
  int shownPages_ = 0;
  int secondary_ = -1;  // the page shown in the secondary window, while it is open
  bool secondaryClosing_ = false;  // a close of the secondary window was asked for
};

// Pages an unattended run shows at most: a wizard whose default buttons go round in a circle
// ends with a clear line instead of running for ever.
inline constexpr int kUnattendedPageLimit = 1000;

}  // namespace setup::wizard
