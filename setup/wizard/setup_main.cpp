/*
 * Runs the setup's main Qt window for a WizardDriver. Pages are built on demand into hidden
 * containers, each optionally nested inside a shared style page's container, and the driver's
 * requests show them one at a time. A secondary modal dialog follows its own sequence: open,
 * prepare, build, run, close, free. Its controls are kept apart so that progress updates reach
 * them while it is open. In unattended runs, zero-delay timers press the default button, retrying
 * every 10 ms while the driver is busy, and a generation counter drops presses meant for pages
 * shown earlier. RunWizard wires the session, interpreter, install engine factory, optional
 * background window and variable hooks together, then runs the driver and the Qt event loop to get
 * the exit code.
 */
#include "setup/wizard/setup_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <fstream>

#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "setup/uninstall/msgboxfiles.h"
#include "setup/wizard/back_window.h"
#include "setup/wizard/copying.h"
#include "setup/wizard/stock_windows.h"

namespace setup::wizard {

namespace {

namespace ui = platform::ui;

// Converts the package's UTF-16 strings for Qt calls.
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// Used only for centring windows.
QRect ScreenArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // When there is no primary screen, a fixed 1024x768 rectangle keeps the centring arithmetic
  // working.
  return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// Appends one line to the file named by CESUITE_SETUP_TRACE. An unset or empty variable turns
// tracing off. The file is reopened in append mode on each call, so the lines of the whole run
// pile up in order.
void TraceLine(const std::string& line) {
  const char* file = std::getenv("CESUITE_SETUP_TRACE");
  if (!file || !*file) return;
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
}

}  // namespace

void SaveScreenshot(const QPixmap& picture, const std::u16string& name) {
  const char* dir = std::getenv("CESUITE_SCREENSHOTS");
  if (!dir || !*dir) return;
  // A single counter for the whole process, zero-padded to two digits, so the third picture is
  // saved as 03-NAME.png.
  static int count = 0;
  QString safe;
  // Every character other than a letter, digit, '-' or '_' becomes '_', so "Setup Type" is saved
  // as Setup_Type.
  for (QChar c : Q(name)) safe += (c.isLetterOrNumber() || c == '-' || c == '_') ? c : QChar('_');
  QDir().mkpath(dir);
  picture.save(QString("%1/%2-%3.png").arg(dir).arg(++count, 2, 10, QChar('0')).arg(safe));
}

// The package, variables and machine are held by reference, so all three must outlive the window.
TfrmSetupMain::TfrmSetupMain(const package::Package& package, engine::SetupVariables& variables,
                             platform::machine::Machine& desktop, unsigned codePage, std::u16string tempSetupDir,
                             QWidget* parent)
    : QWidget(parent),
      package_(package),
      variables_(variables),
      desktop_(desktop),
      codePage_(codePage),
      tempSetupDir_(std::move(tempSetupDir)) {
  setObjectName("frmSetupMain");
  // The window is not deleted when closed; RunWizard keeps it on its stack.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

TfrmSetupMain::~TfrmSetupMain() = default;

void TfrmSetupMain::SetDriver(WizardDriver* driver) {
  driver_ = driver;
  // With a null driver nothing is connected, and every method that checks driver_ becomes a no-op.
  if (!driver_) return;
  // The callback captures this, so the driver must not report progress after the window is gone.
  driver_->onDownloadProgress = [this](int percent) {
    SetPosition(percent);
    ProcessEvents();  // the bar moves while the transfer runs
  };
}

// Replaces any earlier dialog (the unique_ptr deletes it) and drops its stale controls.
// PrepareSecondary, BuildSecondary and RunSecondary follow, and each does nothing if no dialog is
// open.
void TfrmSetupMain::OpenSecondary(int page) {
  secondary_ = std::make_unique<TfrmSecondaryDialog>(this);
  secondaryPage_ = page;
  secondaryControls_.clear();
}

void TfrmSetupMain::PrepareSecondary(int page, const std::u16string& caption) {
  if (!secondary_) return;
  secondary_->setWindowTitle(Q(caption));
  secondary_->setFont(PageFont(page));
  // page must be a valid index into package_.dialogs. The size is fixed, so the user cannot resize
  // the dialog.
  const PageSize size = ClampedPageSize(package_.dialogs[static_cast<std::size_t>(page)]);
  secondary_->setFixedSize(size.width, size.height);
  secondary_->pnlSecondary->setGeometry(0, 0, size.width, size.height);
  const QRect area = ScreenArea();
  // Centred on the primary screen, not on the main window. On a 1920x1080 screen the centre is
  // (959,539), so a 400x300 dialog goes to (759,389).
  secondary_->move(area.center() - QPoint(size.width / 2, size.height / 2));
}

void TfrmSetupMain::BuildSecondary(int page) {
  if (!secondary_) return;
  const auto& dialog = package_.dialogs[static_cast<std::size_t>(page)];
  // The controls fill the dialog's panel and are kept so that SetPosition and SecondaryControls
  // can reach them.
  Built built = BuildInto(page, secondary_->pnlSecondary, variables_.Wide(dialog.name));
  built.container->setGeometry(secondary_->pnlSecondary->rect());
  built.container->show();
  secondaryControls_ = built.controls;
}

int TfrmSetupMain::RunSecondary() {
  // Without an opened dialog the answer is IDCANCEL. Otherwise exec returns the value
  // CloseSecondary passes to done().
  if (!secondary_) return ui::IDCANCEL;
  TfrmSecondaryDialog* window = secondary_.get();
  // The name is captured by value before exec, so the first-paint callback does not reread the
  // package.
  const std::u16string name = variables_.Wide(package_.dialogs[static_cast<std::size_t>(secondaryPage_)].name);
  // On its first paint the dialog is screenshot and the driver is told. In unattended mode the
  // default-button press is then scheduled.
  window->onFirstPaint = [this, window, name] {
    SaveScreenshot(window->grab(), name);
    if (!driver_) return;
    driver_->SecondaryFirstPaint();
    if (ui::Unattended()) PressSecondaryWhenIdle(window);
  };
  return window->exec();
}

void TfrmSetupMain::PressSecondaryWhenIdle(TfrmSecondaryDialog* window) {
  // Once the events of showing it are done; its shown script has run by then.
  QTimer::singleShot(0, window, [this, window] {
    // Because the timer's context is the window, the callback is skipped if the window is deleted.
    // The pointer comparison also drops the press once a different dialog has been opened.
    if (ended_ || !driver_ || secondary_.get() != window || !window->isVisible()) return;
    driver_->PressSecondaryDefaultButton();
  });
}

void TfrmSetupMain::CloseSecondary(int answer) {
  // done() ends the exec running in RunSecondary, which then returns answer.
  if (secondary_) secondary_->done(answer);
}

void TfrmSetupMain::FreeSecondary() {
  secondaryControls_.clear();
  // With secondary_ emptied below, SetPosition goes back to the current page's progress bars.
  secondaryPage_ = -1;
  // Not deleted inside its own handlers: a control's script may be what closed it.
  if (secondary_) secondary_.release()->deleteLater();
  // Brings the main window forward again after the dialog, except on the offscreen platform.
  if (isVisible() && QGuiApplication::platformName() != "offscreen") raise();
}

QFont TfrmSetupMain::PageFont(int page) const {
  // The package font when PackageFlags byte 6 is set, else the page's own.
  const package::FontBlock& block =
      package_.flags[6] ? package_.properties.font : package_.dialogs[static_cast<std::size_t>(page)].font;
  return FontFromBlock(block, codePage_, QApplication::font());
}

// Expands variables in a stored file name and maps it to a host path. A name is absolute when its
// second character is a colon or it starts with a backslash. Otherwise it is taken relative to the
// temporary setup folder, so logo.bmp becomes tempSetupDir_\logo.bmp. An unresolvable or missing
// file gives an empty path.
std::filesystem::path TfrmSetupMain::HostFile(const std::u16string& stored) const {
  std::u16string name = variables_.Expand(stored);
  const bool absolute = (name.size() >= 2 && name[1] == u':') || (!name.empty() && name[0] == u'\\');
  if (!absolute) name = tempSetupDir_ + u"\\" + name;
  auto host = desktop_.Files().Resolve(name);
  if (!host || !desktop_.Files().FileExists(name)) return {};
  return *host;
}

// Builds one control per record into a new container. The caller owns the placement and visibility
// of the result.
TfrmSetupMain::Built TfrmSetupMain::BuildInto(int page, QWidget* parent, const std::u16string& containerName) {
  const auto& dialog = package_.dialogs[static_cast<std::size_t>(page)];
  Built built;
  built.container = new QWidget(parent);
  built.container->setObjectName(Q(containerName));
  QFont font = PageFont(page);
  built.container->setFont(font);
  const package::FontBlock& block = package_.flags[6] ? package_.properties.font : dialog.font;
  // A colour of 0 leaves the inherited text colour.
  if (block.color != 0) {
    QPalette p = built.container->palette();
    p.setColor(QPalette::WindowText, ColorFromValue(block.color, p));
    built.container->setPalette(p);
  }
  BuildContext context;
  context.pageFont = font;
  context.desktop = &desktop_;
  context.codePage = codePage_;
  // Control events reach the driver only while one is set.
  context.onEvent = [this](PageControl& control) {
    if (driver_) driver_->ControlEvent(control);
  };
  context.resolvePicture = [this](const std::u16string& name) { return HostFile(name); };
  // Pictures and other files resolve the same way, through HostFile.
  context.resolveFile = context.resolvePicture;
  ControlNames names;
  const std::u16string pageName = variables_.Wide(dialog.name);
  for (const auto& record : dialog.controls) {
    if (record.kind == kKindContentArea) {
      // Content-area records create no control. They record where pages framed by this style go,
      // with each side clamped in uint32 before the int cast so that large values cannot turn
      // negative.
      contentAreas_[page] = QRect(static_cast<int>(std::min<std::uint32_t>(record.left, kMaxPageSide)),
                                  static_cast<int>(std::min<std::uint32_t>(record.top, kMaxPageSide)),
                                  static_cast<int>(std::min<std::uint32_t>(record.width, kMaxPageSide)),
                                  static_cast<int>(std::min<std::uint32_t>(record.height, kMaxPageSide)));
      continue;
    }
    const ControlClass cls = ClassOf(record.kind, record.subKind);
    // Records whose kind maps to no control class are skipped and take no name from names.
    if (cls == ControlClass::None) continue;
    if (PageControl* control = BuildControl(record, names.Take(pageName, cls), built.container, context)) {
      built.controls.push_back(control);
    }
  }
  return built;
}

// A page may name a style page. It is used only when FindPage finds that page and the page's kind
// is 2. Each style is built once into a hidden container on this window and shared by every page
// using it. The page then sits at the style's content area, or at (0,0) with its own clamped size
// when there is no style or the style has no content area.
void TfrmSetupMain::BuildPage(int page) {
  const auto& dialog = package_.dialogs[static_cast<std::size_t>(page)];
  const std::u16string styleName = variables_.Wide(dialog.style);
  int style = -1;
  // Without a driver no style lookup is possible, so the page is built without a frame.
  if (!styleName.empty() && driver_) {
    style = driver_->FindPage(styleName);
    if (style >= 0 && package_.dialogs[static_cast<std::size_t>(style)].kind != 2) style = -1;
  }
  if (style >= 0 && !styles_.count(style)) {
    styles_[style] = BuildInto(style, this, StyleContainerName(variables_.Wide(package_.dialogs[static_cast<std::size_t>(style)].name)));
    styles_[style].container->hide();
  }
  QWidget* parent = style >= 0 ? styles_[style].container : this;
  Built built = BuildInto(page, parent, variables_.Wide(dialog.name));
  built.style = style;
  if (style >= 0 && contentAreas_.count(style)) {
    built.container->setGeometry(contentAreas_[style]);
  } else {
    PageSize size = ClampedPageSize(dialog);
    built.container->setGeometry(0, 0, size.width, size.height);
  }
  built.container->hide();
  pages_[page] = std::move(built);
}

QWidget* TfrmSetupMain::PageContainer(int page) const {
  auto it = pages_.find(page);
  return it == pages_.end() ? nullptr : it->second.container;
}

// The style's controls come first, so keyPressEvent finds a matching button in the frame before
// the page's own. An unbuilt page gives an empty list.
std::vector<PageControl*> TfrmSetupMain::Controls(int page) {
  std::vector<PageControl*> controls;
  auto it = pages_.find(page);
  if (it == pages_.end()) return controls;
  if (it->second.style >= 0) {
    const auto& style = styles_[it->second.style].controls;
    controls.insert(controls.end(), style.begin(), style.end());
  }
  controls.insert(controls.end(), it->second.controls.begin(), it->second.controls.end());
  return controls;
}

void TfrmSetupMain::SetCaption(const std::u16string& caption) { setWindowTitle(Q(caption)); }

void TfrmSetupMain::SetClientSize(int width, int height) {
  // setFixedSize is called only when the size changes. Centring below happens on every call.
  if (size() != QSize(width, height)) setFixedSize(width, height);
  // Centred on the screen, or over the background window when there is one.
  QRect area = back_ ? back_->geometry() : ScreenArea();
  move(area.center() - QPoint(width / 2, height / 2));
}

void TfrmSetupMain::ShowPage(int page) {
  auto it = pages_.find(page);
  // An unbuilt page is ignored and the current view stays.
  if (it == pages_.end()) return;
  // Exactly one page container stays visible. The framing style, if any, is stretched over the
  // whole window; every other style container is hidden.
  for (auto& [index, built] : pages_) built.container->setVisible(index == page);
  for (auto& [index, built] : styles_) {
    const bool framing = index == it->second.style;
    built.container->setVisible(framing);
    if (framing) built.container->setGeometry(0, 0, width(), height());
  }
  show();
  if (QGuiApplication::platformName() != "offscreen") raise();
  AfterShown(page);
}

void TfrmSetupMain::AfterShown(int page) {
  // The page as painted now: its shown script may end the run before the next event.
  if (!std::getenv("CESUITE_SCREENSHOTS")) return;
  // Over a background window the picture is the screen as it looks: both windows.
  SaveScreenshot(back_ && back_->isVisible() ? back_->Composite() : grab(),
                 variables_.Wide(package_.dialogs[static_cast<std::size_t>(page)].name));
}

void TfrmSetupMain::PageReady(int page) {
  // Unattended: the default button, once the events of showing the page are done and no
  // script of the page or install is running any more.
  if (!platform::ui::Unattended()) return;
  // Each showing bumps the generation, so a press still queued for an earlier showing finds a
  // mismatch and does nothing.
  const int generation = ++shownGeneration_;
  QTimer::singleShot(0, this, [this, page, generation] { PressWhenIdle(page, generation); });
}

void TfrmSetupMain::PressWhenIdle(int page, int generation) {
  // The press is dropped once the program has ended, a newer showing exists, the driver is gone or
  // the driver has moved to another page.
  if (ended_ || generation != shownGeneration_ || !driver_ || driver_->CurrentPage() != page) return;
  if (driver_->Busy()) {
    // While the driver reports Busy, the check repeats every 10 ms until it is idle.
    QTimer::singleShot(10, this, [this, page, generation] { PressWhenIdle(page, generation); });
    return;
  }
  driver_->PressDefaultButton();
}

// Calls nest by count: only the first on sets the wait cursor and only the matching last off
// restores it. Offs at depth 0 are ignored. For example, on, on, off keeps the wait cursor until
// one more off.
void TfrmSetupMain::SetWaitCursor(bool on) {
  if (on) {
    if (waitDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (waitDepth_ > 0 && --waitDepth_ == 0) {
    QApplication::restoreOverrideCursor();
  }
}

int TfrmSetupMain::MessageBox(const std::u16string& text, const std::u16string& caption, unsigned style) {
  // The box is parented to the window only while the window is visible.
  return platform::ui::MessageBox(isVisible() ? this : nullptr, text, caption, style);
}

std::optional<std::u16string> TfrmSetupMain::ChooseFolder(const std::u16string& start, const FolderChoiceTexts& texts) {
  TfrmDirectorySel window(desktop_, isVisible() ? this : nullptr);
  // Uses the package's own font, not the current page's.
  window.setFont(FontFromBlock(package_.properties.font, codePage_, QApplication::font()));
  window.SetTexts(texts);
  window.SetSelected(start);
  return window.Ask();
}

void TfrmSetupMain::EndProgram(int exitCode) {
  // Only the first call counts, and later calls keep the first exit code. If the event loop is not
  // running yet, exit has no loop to stop, and RunWizard reads Ended and ExitCode instead.
  if (ended_) return;
  ended_ = true;
  exitCode_ = exitCode;
  hide();
  QCoreApplication::exit(exitCode);
}

void TfrmSetupMain::Show() {
  // The INSTALL page is requested only when the current page is not already an install page.
  if (driver_ && !IsInstallPage(driver_->CurrentPageName())) driver_->ShowPage(u"INSTALL");
}

// Status text only goes to the trace file, and detail text is dropped.
void TfrmSetupMain::SetStatus(const std::u16string& text) { TraceLine("install status: " + platform::text::WideToUtf8(text)); }
void TfrmSetupMain::SetDetail(const std::u16string& text) { (void)text; }

void TfrmSetupMain::SetPosition(int percent) {
  if (!driver_) return;
  // The progress bars of the secondary page while it is open, else the current page's.
  std::vector<PageControl*> controls = secondary_ ? secondaryControls_ : Controls(driver_->CurrentPage());
  for (PageControl* control : controls) {
    if (control->Class() == ControlClass::Progress) {
      // Only progress-class controls backed by a QProgressBar are moved. A value of 150 is shown
      // as 100.
      if (auto* bar = dynamic_cast<QProgressBar*>(WidgetOf(control))) bar->setValue(std::clamp(percent, 0, 100));
    }
  }
}

void TfrmSetupMain::ProcessEvents() { platform::ui::ProcessPendingEvents(); }

void TfrmSetupMain::closeEvent(QCloseEvent* event) {
  // Once the program has ended, or without a driver, the close goes ahead normally.
  if (ended_ || !driver_) {
    event->accept();
    return;
  }
  event->ignore();  // the driver decides, and ends the program when it closes
  driver_->CloseRequest();
}

void TfrmSetupMain::keyPressEvent(QKeyEvent* event) {
  // Only Return, Enter and Escape are handled here, and only with a driver. Every other key goes
  // to QWidget.
  if (!driver_ || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter && event->key() != Qt::Key_Escape)) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Escape looks for a cancel-role button and Return or Enter for a default-role button. The role
  // is the integer in the button record's third text.
  const int wanted = event->key() == Qt::Key_Escape ? kButtonCancel : kButtonDefault;
  for (PageControl* control : Controls(driver_->CurrentPage())) {
    if (control->Class() != ControlClass::Button) continue;
    if (SlotInteger(variables_.Wide(control->Record().texts[2])) != wanted) continue;
    // The first enabled match is clicked. Disabled or non-button widgets are passed over, and with
    // no match the key falls through.
    if (auto* button = dynamic_cast<QAbstractButton*>(WidgetOf(control)); button && button->isEnabled()) {
      button->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

// Order matters. The context is filled before the driver takes it, the driver is attached before
// the background window and interpreter can call it, and the hooks and the interpreter's wizard
// pointer are cleared before the window and driver leave scope.
int RunWizard(startup::Session& session, engine::ScriptInterpreter& interpreter,
              std::function<std::unique_ptr<engine::InstallEngine>()> makeInstallEngine) {
  platform::ui::EnsureApplication();
  auto& desktop = platform::machine::Machine::Desktop();
  engine::SetupVariables& variables = *session.variables;

  QScreen* screen = QGuiApplication::primaryScreen();
  engine::DisplayInfo display;
  // With no screen, display keeps its defaults.
  if (screen) display = {screen->geometry().width(), screen->geometry().height(), screen->depth()};
  WizardContext context;
  context.package = &session.package;
  context.variables = &variables;
  context.interpreter = &interpreter;
  context.desktop = &desktop;
  context.message = [&session](int n) { return session.Message(n); };
  context.host = DesktopFacts(desktop, display);
  // When installArchiveOffset is 0 but there are files to install, the first volume is expected
  // next to the program with the extension .001 (setup.exe becomes setup.001). Whether it exists
  // is passed to the driver.
  if (session.package.trailer.installArchiveOffset == 0 && !session.package.installFiles.files.empty()) {
    std::filesystem::path first = session.programPath;
    first.replace_extension(".001");
    context.host.firstVolumeMissing = !std::filesystem::exists(first);
    context.firstVolumeFile = platform::text::Utf8ToWide(first.filename().string());
  }
  // The install engine of command 23, asking its questions through the copying window's
  // user interface (which shows only when the package has no "INSTALL" page).
  std::unique_ptr<QtInstallUi> installUi;
  engine::TQuillonInstall* installEngine = nullptr;
  // A factory from the caller is used as given. The default one sets installUi and installEngine
  // when it runs, and copyingWindow and installMustEnd read them.
  if (!makeInstallEngine) {
    // Captures locals by reference, so it must only run before RunWizard returns.
    makeInstallEngine = [&]() -> std::unique_ptr<engine::InstallEngine> {
      const auto& package = session.package;
      installUi = std::make_unique<QtInstallUi>(variables.Expand(variables.Wide(package.properties.windowTitle)),
                                                variables.Expand(session.Message(1)),
                                                variables.Expand(session.Message(9)), package.flags[1] != 0);
      engine::InstallContext install;
      install.desktop = &desktop;
      install.package = &package;
      install.variables = &variables;
      install.interpreter = &interpreter;
      install.source = session.source.get();
      install.programPath = session.programPath;
      install.codePage = session.codePage;
      // Lets the session add its own fields before the engine is made.
      if (session.completeInstallContext) session.completeInstallContext(install);
      auto made = std::make_unique<engine::TQuillonInstall>(std::move(install), *installUi);
      installEngine = made.get();
      return made;
    };
  }
  context.makeInstallEngine = std::move(makeInstallEngine);
  context.copyingWindow = [&installUi]() -> engine::InstallWindow* { return installUi.get(); };
  // Stays false until the default factory has made an engine.
  context.installMustEnd = [&installEngine] { return installEngine && installEngine->EndProgram(); };
  context.askFileRemoval = [](const std::u16string& caption, const std::u16string& question,
                              const std::array<std::u16string, 4>& buttons, const std::u16string& heading,
                              const std::u16string& file) {
    return uninstall::AskFileRemoval(nullptr, caption, question, buttons, heading, file);
  };
  context.trace = TraceLine;
  context.useDeviceBuilds = session.useDeviceBuilds;

  // Declared first, so it goes last: the main window may stand inside it.
  std::unique_ptr<TfrmBackWindow> back;
  TfrmSetupMain window(session.package, variables, desktop, session.codePage, session.tempSetupDir);
  // Destroyed before window, since locals are destroyed in reverse order.
  WizardDriver driver(std::move(context), window);
  window.SetDriver(&driver);
  if (session.package.flags[1]) {
    const std::u16string temp = session.tempSetupDir;
    back = std::make_unique<TfrmBackWindow>(session.package, variables, session.codePage,
                                            [&desktop, temp](const std::u16string& name) -> std::filesystem::path {
                                              const std::u16string path = temp + u"\\" + name;
                                              auto host = desktop.Files().Resolve(path);
                                              if (!host || !desktop.Files().FileExists(path)) return {};
                                              return *host;
                                            });
    // Closing the background window goes through the driver, like the main window's close button.
    back->onClose = [&driver] { driver.CloseRequest(); };
    back->ShowInMode();
    back->Host(&window);
    window.SetBackWindow(back.get());
    SaveScreenshot(back->grab(), u"Background");
  }
  interpreter.SetWizard(&driver);
  // These hooks give scripts native window handles. With no active window the active-dialog handle
  // is 0.
  variables.Hooks().setupHandle = [&window] { return static_cast<std::uint64_t>(window.winId()); };
  variables.Hooks().activeDialogHandle = [] {
    QWidget* active = QApplication::activeWindow();
    return active ? static_cast<std::uint64_t>(active->winId()) : 0;
  };

  int code = 0;
  // A value from Start is taken as the exit code. If EndProgram already ran, no exit will reach
  // the loop, so the stored code is used. Otherwise the loop runs until EndProgram exits it.
  if (auto ended = driver.Start()) {
    code = *ended;
  } else if (window.Ended()) {
    code = window.ExitCode();
  } else {
    code = QApplication::exec();
  }
  interpreter.SetWizard(nullptr);
  variables.Hooks().setupHandle = nullptr;
  variables.Hooks().activeDialogHandle = nullptr;
  return code;
}

}  // namespace setup::wizard
