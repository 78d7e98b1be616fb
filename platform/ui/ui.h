#pragma once
// Message boxes, the wait cursor, pending-event processing and the application title.
//
// Styles and answers use the system's numbers (MB_YESNO | MB_ICONWARNING, IDYES …) so that
// callers written for them pass them straight through. In unattended mode
// (CESUITE_UNATTENDED=1) nothing is shown: every message box answers with its default button
// and writes one line to stderr, "messagebox: CAPTION<TAB>TEXT", line breaks in the text
// written as "\n".
#include <string>
#include <string_view>

namespace platform::ui {

// Button sets.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_RETRYCANCEL = 0x5;
inline constexpr unsigned MB_TYPEMASK = 0xF;
// Icons.
inline constexpr unsigned MB_ICONHAND = 0x10;  // also "error" and "stop"
inline constexpr unsigned MB_ICONERROR = MB_ICONHAND;
inline constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;  // also "warning"
inline constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr unsigned MB_ICONASTERISK = 0x40;  // also "information"
inline constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr unsigned MB_ICONMASK = 0xF0;
// Default button.
inline constexpr unsigned MB_DEFBUTTON1 = 0x000;
inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
inline constexpr unsigned MB_DEFBUTTON3 = 0x200;
inline constexpr unsigned MB_DEFMASK = 0xF00;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// True when CESUITE_UNATTENDED is set to "1".
bool Unattended();

// The answer a style gives without a person: its default button (an out-of-range default
// falls back to the first button, as the system does).
int DefaultAnswer(unsigned style);

// The unattended report line for a message box, without its line end.
std::string UnattendedLine(std::u16string_view caption, std::u16string_view text);

// Shows a modal message box over `owner` (a QWidget*, or null for the active window) and
// returns the button pressed. Closing the box without a button gives IDCANCEL where the set
// has Cancel, else the default answer.
int MessageBox(void* owner, std::u16string_view text, std::u16string_view caption, unsigned style);

// The application title, used as a caption where a program has none of its own.
void SetApplicationTitle(std::u16string_view title);
std::u16string ApplicationTitle();

// Lets the user interface handle its pending events (used inside long waits).
void ProcessPendingEvents();

// Shows the wait cursor while it lives.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Makes sure an application object exists for windows to be shown (programs that create
// their own first keep it). Uses Qt's offscreen platform when there is no display.
void EnsureApplication();

}  // namespace platform::ui
