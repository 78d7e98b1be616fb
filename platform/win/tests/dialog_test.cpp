// Modal dialogs from the compiled test template, their standard controls and messages.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win/resformat.h"
#include "platform/win/tests/win_testing.h"
#include "platform/win/win.h"

using namespace platform::win;
using platform::win::testing::Recorder;
using platform::win::testing::WinTest;

namespace {

// What one dialog run does and sees. The test acts from WM_APP, which the dialog posts to
// itself at WM_INITDIALOG, so the actions happen inside the dialog's own loop.
struct DialogRun {
  // Every message the procedure receives, in arrival order, so a test can check which came first,
  // for example WM_SETFONT before WM_INITDIALOG.
  std::vector<UINT> seen;
  // Each WM_COMMAND split into its control id (LOWORD of wParam) and notification code (HIWORD),
  // in order, so a test can compare the whole sequence of user actions at once.
  std::vector<std::pair<WORD, WORD>> commands;  // (id, notification)
  // The lParam of each WM_COMMAND, kept parallel to commands; a nonzero value means the
  // notification came from a control window.
  std::vector<LPARAM> commandWindows;
  // Runs during WM_INITDIALOG, before the dialog is shown, so controls can be filled by the
  // program rather than by simulated user input.
  std::function<void(HWND)> onInit;
  // Runs on WM_APP from inside the modal loop; the tests use it to end the dialog themselves, by
  // EndDialog, a tapped OK or Cancel button, a quit request or a throw.
  std::function<void(HWND)> act;
  // While null, WM_CTLCOLORSTATIC returns FALSE and the default colours apply; once set, it is
  // handed back for both statics and the dialog background, and the test that creates it deletes
  // it.
  HBRUSH brush = nullptr;
  COLORREF textColor = 0;
  // Counts of the colour messages, so a test can show the dialog actually asked for its colours.
  int ctlColorStatic = 0;
  int ctlColorDlg = 0;
};

// The procedure gets no context of its own (the init parameter is 0), so it reaches the current
// run through this global; RunDialog sets it for one modal loop and clears it afterwards, so only
// one dialog can run at a time.
DialogRun* run = nullptr;

// Records the message, then hands it to the run's hooks; TRUE means handled and FALSE lets the
// default dialog handling go on.
INT_PTR TestDialogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  run->seen.push_back(m);
  switch (m) {
    case WM_INITDIALOG:
      if (run->onInit) run->onInit(h);
      // Posting instead of calling act directly makes act run after WM_INITDIALOG has returned and
      // the dialog exists on screen, inside the modal loop.
      PostMessageW(h, WM_APP, 0, 0);
      return TRUE;
    case WM_APP:
      if (run->act) run->act(h);
      return TRUE;
    case WM_COMMAND:
      run->commands.emplace_back(LOWORD(w), HIWORD(w));
      run->commandWindows.push_back(l);
      // Only OK and Cancel end the dialog, with their id as the result; other notifications, such
      // as a checkbox click or a list selection, are only recorded.
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) EndDialog(h, LOWORD(w));
      return TRUE;
    case WM_CTLCOLORSTATIC:
      ++run->ctlColorStatic;
      if (!run->brush) return FALSE;
      SetTextColor(reinterpret_cast<HDC>(w), run->textColor);
      SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      // A dialog procedure answers a colour message by returning the brush; the text colour and
      // transparent mode set on the control's DC apply to that control's drawing.
      return reinterpret_cast<INT_PTR>(run->brush);
    case WM_CTLCOLORDLG:
      ++run->ctlColorDlg;
      // Returned even while null, which reads as FALSE, so the default background is used.
      return reinterpret_cast<INT_PTR>(run->brush);
    case WM_CLOSE:
      // A close from the window's close command ends the dialog with 16, a result distinct from
      // IDOK, IDCANCEL and the values the tests pass to EndDialog.
      EndDialog(h, 16);
      return TRUE;
    default:
      return FALSE;
  }
}

// Looks up the dialog resource with the given id in the running module and returns a pointer into
// its loaded data; the tests use template 200.
const DLGTEMPLATE* Template(WORD id) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_DIALOG);
  return static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(nullptr, r)));
}

// Points the global at the run, drives the modal dialog to its end, then clears the global; the
// result is whatever EndDialog was given, or -1.
INT_PTR RunDialog(DialogRun& r, HWND owner = nullptr, WORD id = 200) {
  run = &r;
  INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), Template(id), owner, TestDialogProc, 0);
  run = nullptr;
  return result;
}

// Presses and releases at the middle of a window.
void Tap(HWND hwnd, int dx = -1, int dy = -1) {
  RECT r;
  ASSERT_TRUE(GetWindowRect(hwnd, &r));
  // A negative offset picks the middle; otherwise the offset is measured from the window's
  // top-left corner on screen, e.g. a rect of (100,50)-(180,70) with dx 6 gives x 106 and y 60.
  int x = dx < 0 ? (r.left + r.right) / 2 : r.left + dx;
  int y = dy < 0 ? (r.top + r.bottom) / 2 : r.top + dy;
  InjectMouse(WM_LBUTTONDOWN, x, y);
  InjectMouse(WM_LBUTTONUP, x, y);
}

class DialogTest : public WinTest {};

TEST_F(DialogTest, ControlsArePlacedFromTheTemplateInDialogUnitsAndTheOwnerIsDisabled) {
  Recorder rec;
  HWND owner = rec.CreateTop(u"owner", CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  ShowWindow(owner, SW_SHOW);
  // Parses the same bytes the dialog is built from, so the expected positions come from the
  // template itself.
  res::DialogTemplate t = res::ParseDialogTemplate(res::Bytes(
      static_cast<const std::uint8_t*>(static_cast<const void*>(Template(200))),
      SizeofResource(nullptr, FindResourceW(nullptr, MAKEINTRESOURCEW(200), RT_DIALOG))));
  DialogRun r;
  bool ownerDisabledInside = false;
  r.act = [&](HWND h) {
    ownerDisabledInside = !IsWindowEnabled(owner);
    RECT dialogRect;
    GetWindowRect(h, &dialogRect);
    for (const auto& item : t.items) {
      // 0xFFFF is the id that unnamed statics share, so GetDlgItem can't tell them apart and they
      // are skipped.
      if (item.id == 0xFFFF) continue;
      HWND control = GetDlgItem(h, static_cast<int>(item.id));
      ASSERT_NE(control, nullptr) << item.id;
      // Template coordinates are dialog units; MapDialogRect turns them into pixels, and the
      // comparisons below expect them to be measured from the dialog window's top-left corner.
      RECT expected{item.x, item.y, item.x + item.cx, item.y + item.cy};
      ASSERT_TRUE(MapDialogRect(h, &expected));
      RECT actual;
      GetWindowRect(control, &actual);
      EXPECT_EQ(actual.left - dialogRect.left, expected.left) << item.id;
      EXPECT_EQ(actual.top - dialogRect.top, expected.top) << item.id;
      EXPECT_EQ(actual.right - dialogRect.left, expected.right) << item.id;
      EXPECT_EQ(actual.bottom - dialogRect.top, expected.bottom) << item.id;
    }
    char16_t cls[32];
    GetClassNameW(GetDlgItem(h, 1018), cls, 32);
    EXPECT_EQ(std::u16string(cls), u"COMBOBOX");
    // Four horizontal and eight vertical dialog units make one character cell, so this maps a
    // single character to pixels.
    RECT unit{0, 0, 4, 8};
    MapDialogRect(h, &unit);
    EXPECT_GE(unit.right, 4);   // one character is a few pixels wide ...
    EXPECT_GE(unit.bottom, 10);  // ... and about a line high
    EndDialog(h, 5);
  };
  // 5 is the value act passed to EndDialog, which shows that the dialog's own result reaches the
  // caller.
  EXPECT_EQ(RunDialog(r, owner), 5);
  EXPECT_TRUE(ownerDisabledInside);
  EXPECT_TRUE(IsWindowEnabled(owner));
  ASSERT_GE(r.seen.size(), 2u);
  EXPECT_EQ(r.seen[0], WM_SETFONT);  // the template has a font: it comes first
  EXPECT_EQ(r.seen[1], WM_INITDIALOG);
  // "#32770" is the system's dialog class name, so no dialog window of any title is left.
  EXPECT_EQ(FindWindowW(u"#32770", nullptr), nullptr);  // the dialog is gone
  DestroyWindow(owner);
}

TEST_F(DialogTest, PressingOkEndsTheDialogWithIdok) {
  DialogRun r;
  // The tap goes through injected mouse input, so the button itself produces BN_CLICKED, and
  // commandWindows carries its handle.
  r.act = [](HWND h) { Tap(GetDlgItem(h, IDOK)); };
  EXPECT_EQ(RunDialog(r), IDOK);
  ASSERT_FALSE(r.commands.empty());
  EXPECT_EQ(r.commands.back(), std::make_pair(WORD{IDOK}, BN_CLICKED));
  EXPECT_NE(r.commandWindows.back(), 0);
}

TEST_F(DialogTest, ControlsTakeTheirMessagesAndReportUserActions) {
  DialogRun r;
  r.onInit = [](HWND h) {
    for (const char16_t* name : {u"default", u"azerty", u"dvorak"}) {
      SendDlgItemMessageW(h, 1018, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    EXPECT_EQ(SendDlgItemMessageW(h, 1018, CB_GETCURSEL, 0, 0), CB_ERR);  // adding selects nothing
    EXPECT_EQ(SendDlgItemMessageW(h, 1018, CB_SETCURSEL, 2, 0), 2);
    // An index past the three items fails with CB_ERR and clears the selection, so the next line
    // sets item 2 again.
    EXPECT_EQ(SendDlgItemMessageW(h, 1018, CB_SETCURSEL, 7, 0), CB_ERR);
    SendDlgItemMessageW(h, 1018, CB_SETCURSEL, 2, 0);
    for (const char16_t* name : {u"ActiveSync", u"Home mail"}) {
      SendDlgItemMessageW(h, 1030, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    SetDlgItemTextW(h, 1013, u"51.500000N\r\n-0.120000E");
  };
  r.act = [](HWND h) {
    EXPECT_EQ(SendDlgItemMessageW(h, 1018, CB_GETCURSEL, 0, 0), 2);
    char16_t text[64];
    // The returned length leaves out the terminator: "azerty" gives 6.
    EXPECT_EQ(SendDlgItemMessageW(h, 1018, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 6);
    EXPECT_EQ(std::u16string(text), u"azerty");
    EXPECT_EQ(SendDlgItemMessageW(h, 1018, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(text)), CB_ERR);
    // "51.500000N" (10) plus "\r\n" (2) plus "-0.120000E" (10) makes 22 characters.
    EXPECT_EQ(GetDlgItemTextW(h, 1013, text, 64), 22u);
    EXPECT_EQ(std::u16string(text), u"51.500000N\r\n-0.120000E");
    EXPECT_EQ(IsDlgButtonChecked(h, 1024), BST_UNCHECKED);
    Tap(GetDlgItem(h, 1024), 6);  // on the box
    EXPECT_EQ(IsDlgButtonChecked(h, 1024), BST_CHECKED);
    Tap(GetDlgItem(h, 1030), 10, 6);  // the first line of the list
    EXPECT_EQ(SendDlgItemMessageW(h, 1030, LB_GETCURSEL, 0, 0), 0);
    // Item 1 is "Home mail", nine characters.
    EXPECT_EQ(SendDlgItemMessageW(h, 1030, LB_GETTEXTLEN, 1, 0), 9);
    Tap(GetDlgItem(h, IDCANCEL));
  };
  EXPECT_EQ(RunDialog(r), IDCANCEL);
  std::vector<std::pair<WORD, WORD>> expected = {
      {1024, BN_CLICKED}, {1030, LBN_SELCHANGE}, {IDCANCEL, BN_CLICKED}};
  // Filling the controls from code produced no entries, so only the three taps appear.
  EXPECT_EQ(r.commands, expected);  // the program's own changes notify nothing
}

TEST_F(DialogTest, StaticsAndTheBackgroundTakeTheColoursTheDialogGives) {
  DialogRun r;
  r.brush = CreateSolidBrush(RGB(0, 0, 0));
  r.textColor = RGB(255, 255, 255);
  std::string shot;
  HWND iconStatic = nullptr;
  r.act = [&](HWND h) {
    SetDlgItemTextW(h, 1013, u"51.500000N\r\n-0.120000E");
    SendDlgItemMessageW(h, 1018, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"default"));
    SendDlgItemMessageW(h, 1018, CB_SETCURSEL, 0, 0);
    // Lets the pending paint messages run before the screenshot is taken.
    DispatchPending();
    shot = platform::win::testing::SaveShot("dialog-template");
    iconStatic = GetDlgItem(h, 1040);
    EXPECT_NE(SendMessageW(iconStatic, STM_GETIMAGE, IMAGE_ICON, 0), 0);
    EXPECT_EQ(SendMessageW(iconStatic, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    EXPECT_NE(SendDlgItemMessageW(h, 1041, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
    RECT d, label, icon, edit;
    GetWindowRect(h, &d);
    GetWindowRect(GetDlgItem(h, 1050), &label);
    GetWindowRect(iconStatic, &icon);
    GetWindowRect(GetDlgItem(h, 1013), &edit);
    QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(QColor(image.pixel(d.right - 3, d.bottom - 3)), QColor(0, 0, 0));  // the dialog's brush
    bool white = false;
    for (int x = label.left; x < label.right; ++x) {
      for (int y = label.top; y < label.bottom; ++y) white = white || qGray(image.pixel(x, y)) > 200;
    }
    EXPECT_TRUE(white);  // the static's text in the dialog's (white) text colour
    EXPECT_EQ(QColor(image.pixel(icon.left + 16, icon.top + 16)), QColor(0x30, 0xA0, 0x30));
    // A read-only edit asks for its colours with WM_CTLCOLORSTATIC, so it gets the black brush
    // too.
    EXPECT_EQ(QColor(image.pixel(edit.right - 4, edit.bottom - 4)), QColor(0, 0, 0));  // read-only edit
    EndDialog(h, 0);
  };
  EXPECT_EQ(RunDialog(r), 0);
  EXPECT_GT(r.ctlColorStatic, 0);
  EXPECT_GT(r.ctlColorDlg, 0);
  // The brush has to outlive the dialog, so it is deleted only after RunDialog returns.
  DeleteObject(r.brush);
}

TEST_F(DialogTest, ATemplateThatIsNoneIsRefused) {
  DialogRun r;
  // Set by hand because this test calls DialogBoxIndirectParamW directly instead of going through
  // RunDialog.
  run = &r;
  static const std::uint8_t notAResource[64] = {};
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(notAResource), nullptr,
                                    TestDialogProc, 0),
            -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HRSRC junk = FindResourceW(nullptr, MAKEINTRESOURCEW(300), RT_RCDATA);
  ASSERT_NE(junk, nullptr);
  auto* bytes = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(nullptr, junk)));
  // Resource 300 holds data that is not a dialog template; this case throws res::ResourceError
  // instead of returning -1.
  EXPECT_THROW(DialogBoxIndirectParamW(nullptr, bytes, nullptr, TestDialogProc, 0), res::ResourceError);
  EXPECT_TRUE(r.seen.empty());  // refused before any window was made
  run = nullptr;
}

TEST_F(DialogTest, AnExceptionInTheDialogProcedureLeavesNoDialogAndFreesTheOwner) {
  Recorder rec;
  HWND owner = rec.CreateTop(u"owner", CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
  ShowWindow(owner, SW_SHOW);
  DialogRun r;
  r.act = [](HWND) { throw std::runtime_error("dialog failed"); };
  // The exception comes out of the modal loop, yet the owner is enabled again, no dialog window is
  // left and activation goes back to the owner.
  EXPECT_THROW(RunDialog(r, owner), std::runtime_error);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(FindWindowW(u"#32770", nullptr), nullptr);
  EXPECT_EQ(GetActiveWindow(), owner);
  DestroyWindow(owner);
}

TEST_F(DialogTest, AQuitRequestEndsTheDialogAndReachesTheOuterLoop) {
  DialogRun r;
  r.act = [](HWND) { PostQuitMessage(3); };
  // The quit request ends the dialog with -1, and WM_QUIT is posted again so the outer GetMessageW
  // returns FALSE with exit code 3.
  EXPECT_EQ(RunDialog(r), -1);
  MSG msg;
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(DialogTest, DeferredPositionsAreMadeTogether) {
  Recorder rec;
  HWND top = rec.CreateTop(u"defer", 0, 30, 200, 200);
  HWND a = rec.CreateChild(top, 1, 0, 0, 10, 10);
  HWND b = rec.CreateChild(top, 2, 0, 0, 10, 10);
  HDWP d = BeginDeferWindowPos(2);
  d = DeferWindowPos(d, a, nullptr, 5, 6, 20, 21, SWP_NOZORDER);
  d = DeferWindowPos(d, b, nullptr, 50, 60, 30, 31, SWP_NOZORDER);
  RECT ra;
  GetWindowRect(a, &ra);
  // A deferred position takes effect only at EndDeferWindowPos, so a still has its original left
  // edge.
  EXPECT_EQ(ra.left, 0);  // nothing moves before the end
  ASSERT_TRUE(EndDeferWindowPos(d));
  GetWindowRect(a, &ra);
  RECT rb;
  GetWindowRect(b, &rb);
  EXPECT_EQ(ra.left, 5);
  EXPECT_EQ(ra.bottom - ra.top, 21);
  // Window rects are in screen coordinates, so b's top is the parent's y of 30 plus the child
  // offset of 60.
  EXPECT_EQ(rb.top, 30 + 60);
  HDWP bad = BeginDeferWindowPos(1);
  // A handle that names no window makes DeferWindowPos fail, which abandons the whole batch.
  EXPECT_EQ(DeferWindowPos(bad, reinterpret_cast<HWND>(std::uintptr_t{0x7FFF0}), nullptr, 0, 0, 1, 1, 0), nullptr);
  EXPECT_FALSE(EndDeferWindowPos(bad));  // abandoned
  DestroyWindow(top);
}

}  // namespace
