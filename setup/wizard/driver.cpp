/*
 * Runs the wizard's page flow for a setup package. First it checks the host against the package's
 * requirements. It then shows pages by name through a WizardView, runs each page's scripts at
 * fixed stages (0 entering, 1 before showing, 2 after showing, 3 leaving) and copies control
 * values to and from the variable store. Scripts reach back through Command for page moves,
 * secondary windows, list edits, installs and product removals. The flags ended_, installing_,
 * showing_ and jumped_ are shared by these paths, so nested calls made from running scripts stop
 * or skip work. Once EndRun has set ended_, most entry points return at once.
 */
#include "setup/wizard/driver.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include <unistd.h>

#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "setup/uninstall/uninstaller.h"

namespace setup::wizard {

namespace text = platform::text;
namespace ui = platform::ui;
using engine::CompareIgnoreCase;

namespace {

// Wizard command numbers.
enum : std::uint8_t {
  // Command numbers that are not listed here fall to the default case of Command and do nothing.
  kClose = 15, kNext = 16, kPrevious = 17, kGoTo = 18, kSecondary = 19, kChooseFolder = 20, kReload = 21, kStore = 22,
  kInstall = 23, kFinish = 25, kListAdd = 33, kListClear = 34, kRemoveProduct = 58, kRepaint = 60, kSelectAll = 91,
  kSelectNone = 92, kSelectNamed = 93, kSort = 99, kLanguages = 100, kEnableButton = 101, kDisableButton = 102,
};

bool IsList(ControlClass c) { return c == ControlClass::ListBox; }
bool IsListOrCombo(ControlClass c) { return c == ControlClass::ListBox || c == ControlClass::ComboBox; }
bool HoldsItems(ControlClass c) {
  return c == ControlClass::ListBox || c == ControlClass::ComboBox || c == ControlClass::MemoList;
}
bool HasCaption(ControlClass c) {
  return c == ControlClass::Label || c == ControlClass::Button || c == ControlClass::CheckBox ||
         c == ControlClass::RadioButton || c == ControlClass::Frame;
}

// Yields a number only when the whole setting is non-negative decimal digits, so "640px", "-1" or
// an empty setting give nullopt.
std::optional<long long> SettingNumber(const platform::machine::Machine& desktop, const char* key) {
  std::string value = desktop.Setting(key);
  long long n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 0) return std::nullopt;
  return n;
}

std::u16string Replace(std::u16string textIn, std::u16string_view what, std::u16string_view with) {
  // The search resumes after the inserted text, so text inside a replacement is not searched
  // again.
  for (std::size_t at = textIn.find(what); at != std::u16string::npos; at = textIn.find(what, at + with.size())) {
    textIn.replace(at, what.size(), with);
  }
  return textIn;
}

void SortIgnoringCase(std::vector<std::u16string>& items) {
  // Stable, so items that differ only in case keep their original order.
  std::stable_sort(items.begin(), items.end(),
                   [](const std::u16string& a, const std::u16string& b) { return CompareIgnoreCase(a, b) < 0; });
}

}  // namespace

// Major and minor take the top two bytes and the build the low 16 bits, so a plain integer compare
// orders versions; 5.1 build 2600 gives 0x05010A28.
std::uint32_t PackWindowsVersion(unsigned major, unsigned minor, unsigned build) {
  return (static_cast<std::uint32_t>(major & 0xFF) << 24) | (static_cast<std::uint32_t>(minor & 0xFF) << 16) |
         (build & 0xFFFF);
}

// Checks run in a fixed order and the first failure wins, returning its message number and error
// code; a version bound of 0 means no bound.
std::optional<RequirementFailure> CheckRequirements(const package::TSetupProperties& properties, const HostFacts& host) {
  if (host.firstVolumeMissing) return RequirementFailure{19, 3};
  const auto& low = properties.versions[2];
  const auto& high = properties.versions[3];
  bool versionOk = (low.version == 0 || host.windowsVersion >= low.version) &&
                   (high.version == 0 || host.windowsVersion <= high.version);
  if (versionOk && host.nt) {
    // Service packs are compared only on NT and only when the host version equals the bound
    // exactly.
    if (low.version != 0 && host.windowsVersion == low.version && low.servicePack != 0 &&
        host.servicePack < low.servicePack) {
      versionOk = false;
    }
    if (high.version != 0 && host.windowsVersion == high.version && high.servicePack != 0 &&
        host.servicePack > high.servicePack) {
      versionOk = false;
    }
  }
  if (!versionOk) return RequirementFailure{18, 4};
  // Screen requirement index 1 to 5 selects a minimum size; 0 or any other value sets no
  // requirement.
  static constexpr int kScreens[6][2] = {{0, 0}, {640, 480}, {720, 480}, {720, 576}, {800, 600}, {1024, 768}};
  const auto screen = properties.requirements.screenSize;
  if (screen >= 1 && screen <= 5 && (host.screenWidth < kScreens[screen][0] || host.screenHeight < kScreens[screen][1])) {
    return RequirementFailure{54, 5};
  }
  // A negative color depth always fails this check.
  if (host.colorDepth < 0 || static_cast<std::uint64_t>(host.colorDepth) < properties.requirements.colorDepth) {
    return RequirementFailure{55, 6};
  }
  if (host.memory < properties.requirements.memory) return RequirementFailure{56, 7};
  return std::nullopt;
}

engine::DisplayInfo DesktopDisplay(const platform::machine::Machine& desktop, const engine::DisplayInfo& host) {
  engine::DisplayInfo display = host;
  // Each desktop setting overrides the host value only when it parses, and is capped (2^20 pixels,
  // 64 bits).
  if (auto w = SettingNumber(desktop, "screen-width")) display.width = static_cast<int>(std::min(*w, 1LL << 20));
  if (auto h = SettingNumber(desktop, "screen-height")) display.height = static_cast<int>(std::min(*h, 1LL << 20));
  if (auto d = SettingNumber(desktop, "color-depth")) display.colorDepth = static_cast<int>(std::min(*d, 64LL));
  return display;
}

HostFacts DesktopFacts(const platform::machine::Machine& desktop, const engine::DisplayInfo& display) {
  HostFacts facts;
  auto version = desktop.WindowsVersion();
  facts.windowsVersion = PackWindowsVersion(version.major, version.minor, version.build);
  // Any value other than exactly "0", including a missing setting, counts as NT.
  facts.nt = desktop.Setting("nt") != "0";
  std::string sp = desktop.Setting("service-pack");  // "major.minor" or "major"
  unsigned major = 0, minor = 0;
  if (!sp.empty()) {
    auto dot = sp.find('.');
    std::from_chars(sp.data(), sp.data() + (dot == std::string::npos ? sp.size() : dot), major);
    if (dot != std::string::npos) std::from_chars(sp.data() + dot + 1, sp.data() + sp.size(), minor);
  }
  // "3.2" gives 0x0302 and "3" gives 0x0300; a part that fails to parse stays 0.
  facts.servicePack = static_cast<std::uint16_t>(((major & 0xFF) << 8) | (minor & 0xFF));
  engine::DisplayInfo d = DesktopDisplay(desktop, display);
  facts.screenWidth = d.width;
  facts.screenHeight = d.height;
  facts.colorDepth = d.colorDepth;
  if (auto memory = SettingNumber(desktop, "memory")) {
    facts.memory = static_cast<std::uint64_t>(*memory);
  } else {
    long long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // Memory is counted in millions of bytes (4 GB of pages gives about 4294), and is 0 when
    // sysconf fails.
    facts.memory = pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 1000000 : 0;
  }
  return facts;
}

// Trailing backslashes are dropped except on a root, a drive-absolute path is needed, and the path
// climbs to its nearest existing folder; "D:\a\b" with only "D:\" present gives "D:\a", then
// "D:\". If "D:\" is missing too, the parent "D:\" is no shorter, so winDir is returned.
std::u16string FolderChoiceStart(std::u16string folder, const std::function<bool(const std::u16string&)>& exists,
                                 const std::u16string& winDir) {
  while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
  const bool absolute = folder.size() >= 3 && folder[1] == u':' && folder[2] == u'\\' &&
                        ((folder[0] >= u'A' && folder[0] <= u'Z') || (folder[0] >= u'a' && folder[0] <= u'z'));
  if (!absolute) return winDir;
  while (!exists(folder)) {
    std::size_t cut = folder.find_last_of(u'\\');
    if (cut == std::u16string::npos) return winDir;
    std::u16string parent = folder.substr(0, cut);
    if (parent.size() == 2) parent += u'\\';  // "C:\dir" -> "C:\"
    if (parent.size() >= folder.size()) return winDir;  // the path stopped shrinking
    folder = std::move(parent);
  }
  return folder;
}

// FOR EACH SELECTED's view of a list control.
class WizardDriver::ListAdapter : public engine::ScriptListControl {
 public:
  // Set by FindListControl; the single adapter always views the most recently found control.
  PageControl* control = nullptr;
  int ItemCount() override { return control ? static_cast<int>(control->Items().size()) : 0; }
  bool Selected(int index) override { return control && control->ItemSelected(index); }
  std::u16string ItemText(int index) override {
    if (!control) return {};
    auto items = control->Items();
    return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(index)] : u"";
  }
};

WizardDriver::WizardDriver(WizardContext context, WizardView& view)
    : context_(std::move(context)),
      package_(*context_.package),
      variables_(*context_.variables),
      interpreter_(*context_.interpreter),
      view_(view),
      listAdapter_(std::make_unique<ListAdapter>()) {
  // Page indexes in package order, skipping kind 2 dialogs and install pages; Start, Next and
  // Previous use its first entry and CloseRequest its last.
  for (int i = 0; i < static_cast<int>(package_.dialogs.size()); ++i) {
    const auto& d = package_.dialogs[static_cast<std::size_t>(i)];
    if (d.kind != 2 && !IsInstallPage(Wide(d.name))) normalPages_.push_back(i);
  }
}

WizardDriver::~WizardDriver() = default;

std::u16string WizardDriver::Message(int n) { return context_.message ? context_.message(n) : std::u16string(); }
std::u16string WizardDriver::Title() { return ui::ApplicationTitle(); }
void WizardDriver::Trace(const std::string& line) {
  if (context_.trace) context_.trace(line);
}

std::u16string WizardDriver::CurrentPageName() {
  return current_ >= 0 ? Wide(package_.dialogs[static_cast<std::size_t>(current_)].name) : std::u16string();
}

int WizardDriver::FindPage(std::u16string_view name) const {
  for (int i = 0; i < static_cast<int>(package_.dialogs.size()); ++i) {
    if (text::EqualsIgnoreCase(Wide(package_.dialogs[static_cast<std::size_t>(i)].name), name)) return i;
  }
  return -1;
}

// A script that returns false vetoes, unless it set %CanClose% to "0".
bool WizardDriver::Vetoed(bool scriptResult) { return !scriptResult && variables_.Value(u"%CanClose%") != u"0"; }

bool WizardDriver::RunPageScript(int page, int which) {
  return interpreter_.RunScript(package_.dialogs[static_cast<std::size_t>(page)].scripts[static_cast<std::size_t>(which)]);
}

// Returns an exit code when the setup ends at once, or nullopt while the wizard keeps running.
std::optional<int> WizardDriver::Start() {
  if (auto failure = CheckRequirements(package_.properties, context_.host)) {
    std::u16string message = Expand(Message(failure->message));
    if (failure->message == 19) {
      message = Replace(message, u"<file>", context_.firstVolumeFile);
    }
    view_.MessageBox(message, Title(), ui::MB_OK | ui::MB_ICONERROR);
    variables_.Set(u"%CanClose%", u"1");
    variables_.List().SetValue(u"%IsFinishingSetup%", u"0");  // read-only for scripts, the driver's own
    variables_.Set(u"%ErrorCode%", text::AsciiToWide(std::to_string(failure->errorCode)));
    // Global script 4 may keep the setup going by setting %CanClose% to "0"; otherwise the run
    // ends with 1.
    interpreter_.RunScript(package_.globalScripts[4]);
    if (variables_.Value(u"%CanClose%") != u"0") {
      Trace("requirement not met (error code " + std::to_string(failure->errorCode) + "): the setup ends");
      return 1;
    }
  }
  // A package without dialogs installs straight away.
  if (package_.dialogs.empty()) {
    Install();
    return 0;
  }
  int first = !normalPages_.empty() ? normalPages_.front() : FindPage(u"INSTALL");
  if (first < 0 || !ShowPage(Wide(package_.dialogs[static_cast<std::size_t>(first)].name)) || current_ < 0) {
    // A failed show after EndRun already passed its exit code to the view, so none is returned
    // here.
    if (ended_) return std::nullopt;
    Trace("no page could be shown: the setup ends");
    return 1;
  }
  return std::nullopt;
}

bool WizardDriver::ShowPage(std::u16string_view name) {
  if (ended_) return false;
  if (name.empty()) {
    view_.HideWindow();
    return false;
  }
  const int page = FindPage(name);
  // The page already shown and kind 2 dialogs are refused, so a script's go-to to the current page
  // does nothing.
  if (page < 0 || page == current_ || package_.dialogs[static_cast<std::size_t>(page)].kind == 2) return false;
  struct Showing {
    bool& flag;
    bool before;
    ~Showing() { flag = before; }
  } showing{showing_, showing_};
  showing_ = true;
  // Cleared so that a go-to command run by one of this page's scripts can be detected afterwards.
  jumped_ = false;
  if (current_ >= 0) {
    // The leaving script can keep the current page; values are stored only after it approves.
    if (Vetoed(RunPageScript(current_, 3))) return false;
    if (jumped_ || ended_) return false;
    StoreValues(current_);
  }
  const auto& dialog = package_.dialogs[static_cast<std::size_t>(page)];
  // Remembers the page that led to the install page, which Next and EndOfRun use to return.
  if (IsInstallPage(Wide(dialog.name))) beforeInstall_ = current_;
  view_.SetWaitCursor(true);
  // current_ moves before the entering script runs, so commands in that script act on the new
  // page.
  current_ = page;
  view_.HideWindow();
  if (Vetoed(RunPageScript(page, 0)) || ended_) {
    view_.SetWaitCursor(false);
    return false;
  }
  if (jumped_) {  // the entering script went to another page, which is shown now
    view_.SetWaitCursor(false);
    return true;
  }
  PageSize size = ClampedPageSize(dialog);
  if (size.clamped) {
    Trace("page " + dialog.name + ": size " + std::to_string(dialog.width) + "x" + std::to_string(dialog.height) +
          " is not usable; shown at " + std::to_string(size.width) + "x" + std::to_string(size.height));
  }
  view_.SetClientSize(size.width, size.height);
  view_.SetCaption(Expand(Wide(dialog.title)));
  // Pages are built once; a freshly built page also receives any not-deleted lines already
  // gathered.
  if (!view_.PageBuilt(page)) {
    view_.BuildPage(page);
    if (!notDeleted_.empty()) ShowNotDeleted(page);
  }
  // Controls take the variables' values before script 1 runs.
  LoadValues(page);
  if (Vetoed(RunPageScript(page, 1)) || ended_) {
    view_.SetWaitCursor(false);
    return false;
  }
  view_.ShowPage(page);
  if (ui::Unattended()) std::cerr << "wizard: " << dialog.name << std::endl;
  ++shownPages_;
  // The result of script 2 is not checked: the page is already on screen.
  RunPageScript(page, 2);
  view_.SetWaitCursor(false);
  if (!ended_) view_.PageReady(page);
  return true;
}

void WizardDriver::Next() {
  if (current_ < 0) {
    if (!normalPages_.empty()) ShowPage(Wide(package_.dialogs[static_cast<std::size_t>(normalPages_.front())].name));
    return;
  }
  int from = current_;
  // From the install page, the search starts after the remembered page rather than after the
  // install page itself.
  if (IsInstallPage(CurrentPageName()) && beforeInstall_ >= 0) from = beforeInstall_;
  for (int i = from + 1; i < static_cast<int>(package_.dialogs.size()); ++i) {
    // From the install page, the page after the remembered one is never the install page.
    if (package_.dialogs[static_cast<std::size_t>(i)].kind == 2 || i == current_) continue;
    ShowPage(Wide(package_.dialogs[static_cast<std::size_t>(i)].name));
    return;
  }
  // The last page: stay.
}

void WizardDriver::Previous() {
  if (current_ < 0) {
    if (!normalPages_.empty()) ShowPage(Wide(package_.dialogs[static_cast<std::size_t>(normalPages_.front())].name));
    return;
  }
  for (int i = current_ - 1; i >= 0; --i) {
    if (package_.dialogs[static_cast<std::size_t>(i)].kind == 2) continue;
    ShowPage(Wide(package_.dialogs[static_cast<std::size_t>(i)].name));
    return;
  }
}

void WizardDriver::StoreValues(int page) {
  if (page < 0 || !view_.PageBuilt(page)) return;
  StoreControls(view_.Controls(page));
}

void WizardDriver::StoreControls(const std::vector<PageControl*>& controls) {
  for (PageControl* control : controls) {
    const std::u16string variable = Wide(control->Record().variable);
    if (variable.empty()) continue;
    // A control without a stored value leaves its variable untouched.
    if (auto value = control->StoredValue()) variables_.Set(variable, *value);
  }
}

void WizardDriver::LoadValues(int page) {
  if (page < 0 || !view_.PageBuilt(page)) return;
  LoadControls(view_.Controls(page));
}

void WizardDriver::LoadControls(const std::vector<PageControl*>& controls) {
  for (PageControl* control : controls) {
    const auto& record = control->Record();
    // Captions are expanded again on every load, so they track variable changes.
    if (HasCaption(control->Class())) control->SetCaption(variables_.Expand(Wide(record.texts[0]), true));
    const std::u16string variable = Wide(record.variable);
    if (variable.empty()) continue;
    // An empty variable leaves the control as it was built (its initial value).
    const std::u16string value = Expand(variable);
    if (value.empty()) continue;
    if (control->Class() == ControlClass::RadioButton) {
      // A radio button is on when its own value (texts slot 3) equals the variable's value.
      control->LoadValue(Expand(Wide(record.texts[3])) == value ? u"1" : u"0");
    } else {
      control->LoadValue(value);
    }
  }
}

std::vector<PageControl*> WizardDriver::ActiveControls() {
  // While a secondary window is open, commands act on its controls instead of the page's.
  if (secondary_ >= 0) return view_.SecondaryControls();
  if (current_ < 0 || !view_.PageBuilt(current_)) return {};
  return view_.Controls(current_);
}

void WizardDriver::ControlEvent(PageControl& control) {
  if (ended_) return;
  // The script sees the page as it is on screen: every control's value is stored first.
  StoreControls(ActiveControls());
  const std::u16string variable = Wide(control.Record().variable);
  if (!variable.empty()) {
    if (auto value = control.StoredValue()) variables_.Set(variable, *value);
  }
  // The record may go with its page while the script runs: run a copy.
  const package::ScriptList script = control.Record().script;
  interpreter_.RunScript(script);
}

PageControl* WizardDriver::DefaultButton(int page) {
  if (page < 0 || !view_.PageBuilt(page)) return nullptr;
  for (PageControl* control : view_.Controls(page)) {
    if (control->Class() == ControlClass::Button &&
        SlotInteger(Wide(control->Record().texts[2])) == kButtonDefault) {
      return control;
    }
  }
  return nullptr;
}

bool WizardDriver::PressDefaultButton() {
  if (ended_ || current_ < 0) return false;
  // In an unattended run, every failure ends the run with exit code 1.
  if (shownPages_ > kUnattendedPageLimit) {
    std::cerr << "wizard: unattended run stopped after " << kUnattendedPageLimit << " pages" << std::endl;
    EndRun(1);
    return false;
  }
  PageControl* button = DefaultButton(current_);
  if (!button) {
    std::cerr << "wizard: page " << package_.dialogs[static_cast<std::size_t>(current_)].name
              << " has no default button" << std::endl;
    EndRun(1);
    return false;
  }
  // Progress is measured by page and show count, so a page that leaves and enters itself again
  // still counts as moving on.
  const int page = current_, shown = shownPages_;
  ControlEvent(*button);
  if (!ended_ && current_ == page && shownPages_ == shown) {
    // Nothing moved on: without a person the run would wait for ever.
    std::cerr << "wizard: page " << package_.dialogs[static_cast<std::size_t>(page)].name
              << " stayed after its default button" << std::endl;
    EndRun(1);
    return false;
  }
  return true;
}

void WizardDriver::EndRun(int exitCode) {
  if (ended_) return;
  ended_ = true;
  view_.EndProgram(exitCode);
}

bool WizardDriver::CloseRequest() {
  if (ended_) return true;
  if (!installing_) {
    const int last = normalPages_.empty() ? -1 : normalPages_.back();
    if (current_ != last && !finished_) {
      // Message 7 is asked unless the current page is the last normal page or the run is
      // finishing; No is the default.
      int answer = view_.MessageBox(Expand(Message(7)), Title(), ui::MB_YESNO | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2);
      if (answer != ui::IDYES) return false;
    }
  } else if (!(engine_ && engine_->Cancelled()) && !finished_) {
    // While installing, message 9 is asked unless the engine was already cancelled; Yes cancels it
    // before the close script runs.
    int answer = view_.MessageBox(Expand(Message(9)), Title(), ui::MB_YESNO | ui::MB_ICONQUESTION | ui::MB_DEFBUTTON2);
    if (answer != ui::IDYES) return false;
    if (engine_) engine_->Cancel();
  }
  variables_.Set(u"%CanClose%", u"1");
  variables_.List().SetValue(u"%IsFinishingSetup%", finished_ ? u"1" : u"0");
  // Global script 3 can refuse the close by setting %CanClose% to "0", which also drops a pending
  // finish.
  interpreter_.RunScript(package_.globalScripts[3]);
  if (variables_.Value(u"%CanClose%") == u"0") {
    finished_ = false;
    return false;
  }
  if (engine_) engine_->Cancel();
  interpreter_.AbortDownload();
  // The current page's leaving script runs with its result ignored, since the close is already
  // decided.
  if (current_ >= 0) RunPageScript(current_, 3);
  if (finished_ && variables_.Value(u"%DoReboot%") == u"1") {
    // The host is never restarted: the request is kept in the desktop machine.
    if (context_.desktop) context_.desktop->SetSetting("restart-requested", "1");
    Trace("restart requested: recorded in the desktop machine (restart-requested=1); the host is not restarted");
  }
  EndRun(0);
  return true;
}

void WizardDriver::Install() {
  if (!context_.makeInstallEngine) {
    Trace("install: no install engine in this program; nothing is installed");
    return;
  }
  if (installing_) return;  // the install page's own scripts while the engine shows it
  // The engine is made on first use and kept for later installs.
  if (!engine_) engine_ = context_.makeInstallEngine();
  if (!engine_) return;
  installing_ = true;
  engine::InstallWindow* window =
      FindPage(u"INSTALL") < 0 && context_.copyingWindow ? context_.copyingWindow() : nullptr;
  if (window) window->SetCancelHandler([this] { engine_->Cancel(); });
  const bool done = engine_->Install(window ? static_cast<engine::InstallProgress&>(*window) : view_.Progress());
  Trace(done ? "install: ran to its end" : "install: stopped before its end");
  if (window) window->Close();
  installing_ = false;
  // The context may require the run to end after an install; it then ends with code 1.
  if (context_.installMustEnd && context_.installMustEnd()) EndRun(1);
}

// Command 58: removes an installed product (an older version of this one, or another) by
// its uninstall data, showing the progress on the "INSTALL" page or the copying window.
void WizardDriver::RemoveProduct(const std::u16string& resultVariable, const std::u16string& softwareArg,
                                 const std::u16string& companyArg) {
  const std::u16string software = Expand(softwareArg), company = Expand(companyArg);
  const bool own = text::EqualsIgnoreCase(software, Wide(package_.properties.softwareName)) &&
                   text::EqualsIgnoreCase(company, Wide(package_.properties.companyName));
  // The package's own product is removed at most once, and no removal starts during an install or
  // another removal.
  if ((own && ownProductRemoved_) || installing_) return;
  auto& desktop = *context_.desktop;
  if (!uninstall::IsProductInstalled(desktop, software, company)) return;
  installing_ = true;
  view_.SetWaitCursor(true);
  // Remembered so the page shown before the removal comes back afterwards.
  const std::u16string remembered = CurrentPageName();
  const bool page = FindPage(u"INSTALL") >= 0;
  engine::InstallWindow* window = !page && context_.copyingWindow ? context_.copyingWindow() : nullptr;
  engine::InstallProgress* progress = window ? static_cast<engine::InstallProgress*>(window)
                                      : page ? &view_.Progress()
                                             : nullptr;
  if (page) ShowPage(u"INSTALL");
  if (progress) {
    progress->Show();
    progress->SetStatus(Expand(Message(38)));
    progress->SetDetail(u"");
  }
  uninstall::UninstallCallbacks callbacks;
  callbacks.caption = Title();
  callbacks.expand = [this](std::u16string_view t) { return Expand(t); };
  callbacks.askFileRemoval = context_.askFileRemoval;
  callbacks.deviceBuilds = context_.useDeviceBuilds;
  // Percent of items done: 3 of 12 gives 25, and a total of 0 shows 100.
  callbacks.progress = [progress](std::size_t total, std::size_t done, bool&) {
    if (!progress) return;
    progress->ProcessEvents();
    progress->SetPosition(total ? static_cast<int>(done * 100 / total) : 100);
  };
  // The lines go to the pages' not-deleted lists (TPSNotDeletedList), emptied first.
  notDeleted_.clear();
  ShowNotDeleted();
  callbacks.notDeleted = [this](const std::u16string& line) {
    Trace("not deleted: " + text::WideToUtf8(line));
    notDeleted_.push_back(line);
    ShowNotDeleted();
  };
  auto runScript = [this](const package::ScriptList& list) {
    // A script counts as succeeding when it returns true or sets %CanClose% to "0".
    return interpreter_.RunScript(list) || variables_.Value(u"%CanClose%") == u"0";
  };
  const auto removal =
      uninstall::RemoveProduct(desktop, desktop.AnsiCodePage(), software, company, runScript, {}, callbacks);
  if (removal.outcome == uninstall::ProductRemoval::kInvalidData) {
    Trace("remove product: " + removal.error);
    view_.MessageBox(u"Invalid Uninstaller Script.", Title(), ui::MB_OK | ui::MB_ICONSTOP);
  }
  // The result is stored only when it is non-empty and the name is a valid variable.
  if (!removal.result.empty() && engine::IsVariableName(resultVariable)) variables_.Set(resultVariable, removal.result);
  // The windows come back however the removal ended.
  if (window) window->Close();
  if (page && !remembered.empty()) ShowPage(remembered);
  installing_ = false;
  view_.SetWaitCursor(false);
  // Only a completed removal of the package's own product marks it as done.
  if (own && removal.outcome == uninstall::ProductRemoval::kDone) ownProductRemoved_ = true;
}

// onlyPage -1 updates every built page; any other value updates only that page.
void WizardDriver::ShowNotDeleted(int onlyPage) {
  for (int page = 0; page < static_cast<int>(package_.dialogs.size()); ++page) {
    if ((onlyPage >= 0 && page != onlyPage) || !view_.PageBuilt(page)) continue;
    for (PageControl* control : view_.Controls(page)) {
      if (control->Class() == ControlClass::NotDeletedList) control->SetItems(notDeleted_);
    }
  }
}

void WizardDriver::ChooseFolder(const std::u16string& variable) {
  if (!engine::IsVariableName(variable)) return;
  // Messages 46 to 49, 0 and 1 give the folder window its texts.
  FolderChoiceTexts texts{Expand(Message(46)), Expand(Message(47)), Expand(Message(48)),
                          Expand(Message(49)), Expand(Message(0)),  Expand(Message(1))};
  auto& files = context_.desktop->Files();
  const std::u16string start = FolderChoiceStart(
      Expand(variable), [&files](const std::u16string& path) { return files.DirectoryExists(path); }, variables_.WinDir());
  auto chosen = view_.ChooseFolder(start, texts);
  if (!chosen) return;
  std::u16string folder = *chosen;
  while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
  variables_.Set(variable, folder);
}

std::vector<PageControl*> WizardDriver::NamedControls(const std::u16string& name, bool (*suitable)(ControlClass)) {
  std::vector<PageControl*> found;
  for (PageControl* control : ActiveControls()) {
    if (!suitable(control->Class())) continue;
    const int slot = NameSlot(control->Class());
    // NameSlot gives a 1-based texts slot holding the name; a class with slot 0 has no name and
    // never matches.
    if (slot > 0 && text::EqualsIgnoreCase(Wide(control->Record().texts[static_cast<std::size_t>(slot - 1)]), name)) {
      found.push_back(control);
    }
  }
  return found;
}

engine::ScriptListControl* WizardDriver::FindListControl(const std::u16string& name) {
  auto found = NamedControls(name, HoldsItems);
  if (found.empty()) return nullptr;
  // Only the first control that matches is used.
  listAdapter_->control = found.front();
  return listAdapter_.get();
}

void WizardDriver::Command(std::uint8_t op, const std::u16string& arg1, const std::u16string& arg2,
                           const std::u16string& arg3) {
  (void)arg3;
  if (ended_) return;
  switch (op) {
    case kClose:
      if (secondary_ >= 0) {
        CloseSecondary(ui::IDCANCEL);
      } else {
        CloseRequest();
      }
      break;
    case kNext: Next(); break;
    case kPrevious: Previous(); break;
    case kGoTo:
      ShowPage(Expand(arg1));
      // Set after ShowPage, because ShowPage clears it; an outer ShowPage whose script issued this
      // go-to then stops its own flow.
      jumped_ = true;
      break;
    case kSecondary: ShowSecondary(Expand(arg1)); break;
    case kChooseFolder: ChooseFolder(arg1); break;
    case kReload: LoadControls(ActiveControls()); break;
    case kStore: StoreControls(ActiveControls()); break;
    case kInstall: Install(); break;
    case kFinish:
      // Set before CloseRequest, so no confirmation is asked and %IsFinishingSetup% reads "1".
      finished_ = true;
      CloseRequest();
      break;
    case kListClear:
      for (PageControl* c : NamedControls(arg1, HoldsItems)) c->SetItems({});
      break;
    case kListAdd:
      for (PageControl* c : NamedControls(arg1, HoldsItems)) {
        auto items = c->Items();
        items.push_back(Expand(arg2));
        c->SetItems(items);
      }
      break;
    case kSelectAll:
    case kSelectNone:
      for (PageControl* c : NamedControls(arg1, IsList)) {
        // Select all and select none apply only to list boxes.
        for (int i = 0; i < static_cast<int>(c->Items().size()); ++i) c->SetItemSelected(i, op == kSelectAll);
      }
      break;
    case kSelectNamed: {
      std::vector<std::u16string> names;
      std::u16string list = Expand(arg2);
      for (std::size_t start = 0;;) {
        // Split on exactly ", ": "a, b,c" gives "a" and "b,c", and an empty list gives one empty
        // name.
        std::size_t comma = list.find(u", ", start);
        names.push_back(list.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
        if (comma == std::u16string::npos) break;
        start = comma + 2;
      }
      for (PageControl* c : NamedControls(arg1, IsList)) {
        auto items = c->Items();
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
          for (const auto& n : names) {
            if (text::EqualsIgnoreCase(items[static_cast<std::size_t>(i)], n)) c->SetItemSelected(i, true);
          }
        }
      }
      break;
    }
    case kSort:
      for (PageControl* c : NamedControls(arg1, HoldsItems)) {
        auto items = c->Items();
        SortIgnoringCase(items);
        c->SetItems(items);
      }
      break;
    case kLanguages:
      for (PageControl* c : NamedControls(arg1, IsListOrCombo)) {
        std::vector<std::u16string> names;
        for (const auto& l : package_.languages.languages) names.push_back(Wide(l.name));
        SortIgnoringCase(names);
        c->SetItems(names);
        const std::u16string variable = Wide(c->Record().variable);
        // After refilling, the bound variable's value is loaded into the control again.
        if (!variable.empty()) c->LoadValue(Expand(variable));
      }
      break;
    case kRepaint: view_.Repaint(); break;
    case kEnableButton:
    case kDisableButton:
      if (current_ >= 0 && view_.PageBuilt(current_)) {
        for (PageControl* c : view_.Controls(current_)) {
          // Buttons are matched by texts slot 4, not by the NameSlot name.
          if (c->Class() == ControlClass::Button && text::EqualsIgnoreCase(Wide(c->Record().texts[4]), arg1)) {
            c->SetEnabled(op == kEnableButton);
          }
        }
      }
      break;
    case kRemoveProduct: RemoveProduct(arg1, arg2, arg3); break;
    default:
      break;
  }
}

void WizardDriver::ShowSecondary(const std::u16string& name) {
  const int page = FindPage(name);
  if (page < 0) return;
  // Only one secondary window can be open; a second request is refused.
  if (secondary_ >= 0) {
    Trace("secondary page " + text::WideToUtf8(name) + " not shown: another one is open");
    return;
  }
  const auto& dialog = package_.dialogs[static_cast<std::size_t>(page)];
  view_.SetWaitCursor(true);
  view_.OpenSecondary(page);
  secondary_ = page;
  secondaryClosing_ = false;
  // A veto ends the window at once: the list commands must not reach a window nobody sees.
  const auto stop = [this] {
    secondary_ = -1;
    view_.FreeSecondary();
    view_.SetWaitCursor(false);
  };
  // Script 0 runs before the window is built, script 1 after it is built, script 2 on first paint
  // and script 3 after it closes.
  if (Vetoed(RunPageScript(page, 0)) || ended_) return stop();
  view_.PrepareSecondary(page, Expand(Wide(dialog.title)));
  view_.BuildSecondary(page);
  if (Vetoed(RunPageScript(page, 1)) || ended_) return stop();
  for (PageControl* control : view_.SecondaryControls()) {
    // Captions show their variables' values, as on the pages.
    if (HasCaption(control->Class())) control->SetCaption(variables_.Expand(Wide(control->Record().texts[0]), true));
    if (control->Class() != ControlClass::RadioButton) continue;
    const std::u16string variable = Wide(control->Record().variable);
    // Only radio buttons are loaded from variables here; other controls keep their built values.
    if (!variable.empty() && Expand(Wide(control->Record().texts[3])) == Expand(variable)) control->LoadValue(u"1");
  }
  if (ui::Unattended()) std::cerr << "wizard: " << dialog.name << std::endl;
  view_.SetWaitCursor(false);
  // The window's answer comes back only once it has closed.
  const int answer = view_.RunSecondary();
  view_.SetWaitCursor(true);
  // An abort (the shown script failed) keeps the values out of the variables.
  if (answer != ui::IDABORT && !ended_) {
    if (!Vetoed(RunPageScript(page, 3)) && !ended_) StoreControls(view_.SecondaryControls());
  }
  stop();
}

void WizardDriver::SecondaryFirstPaint() {
  if (secondary_ < 0 || ended_) return;
  // A veto from the first-paint script closes the window with abort, so its values are never
  // stored.
  if (Vetoed(RunPageScript(secondary_, 2)) && secondary_ >= 0) CloseSecondary(ui::IDABORT);
}

void WizardDriver::PressSecondaryDefaultButton() {
  if (secondary_ < 0 || ended_) return;
  const int page = secondary_;
  const std::string name = package_.dialogs[static_cast<std::size_t>(page)].name;
  PageControl* button = nullptr;
  for (PageControl* control : view_.SecondaryControls()) {
    if (control->Class() == ControlClass::Button && SlotInteger(Wide(control->Record().texts[2])) == kButtonDefault) {
      button = control;
      break;
    }
  }
  if (!button) {
    std::cerr << "wizard: secondary page " << name << " has no default button: closed" << std::endl;
    CloseSecondary(ui::IDCANCEL);
    return;
  }
  ControlEvent(*button);
  // secondaryClosing_ also catches a close that the view has not finished yet.
  if (secondary_ == page && !secondaryClosing_ && !ended_) {
    // Nothing closed it: without a person it would stay for ever.
    std::cerr << "wizard: secondary page " << name << " stayed after its default button: closed" << std::endl;
    CloseSecondary(ui::IDCANCEL);
  }
}

void WizardDriver::CloseSecondary(int answer) {
  secondaryClosing_ = true;
  view_.CloseSecondary(answer);
}

void WizardDriver::EndOfRun() {
  // Only runs that start on the page once it is shown (its buttons) lead back; the page's
  // own scripts run while it is being shown and would otherwise never let it appear.
  if (showing_ || current_ < 0 || installing_ || !IsInstallPage(CurrentPageName())) return;
  if (beforeInstall_ >= 0) ShowPage(Wide(package_.dialogs[static_cast<std::size_t>(beforeInstall_)].name));
}

void WizardDriver::DownloadProgress(std::uint64_t received, std::uint64_t total, bool ended) {
  if (!onDownloadProgress) return;
  // Ended shows 100 and an unknown total shows 0; 50 of 200 bytes gives 25, capped at 100.
  int percent = ended ? 100 : total ? static_cast<int>(std::min<std::uint64_t>(received * 100 / total, 100)) : 0;
  onDownloadProgress(percent);
}

}  // namespace setup::wizard
