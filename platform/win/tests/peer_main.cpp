// A second program for the window directory's test. It shows the windows "<name> one" and
// "<name> two" of the class "PeerClass" and appends to a report file what happens to them:
// "ready", "activated <title>", "close <title>", and at the end "quit <code>".
#include <fstream>
#include <string>

#include "platform/text/text.h"
#include "platform/win/win.h"

using namespace platform::win;

namespace {

std::string reportFile;

void Report(const std::string& line) {
  std::ofstream out(reportFile, std::ios::app);
  out << line << "\n";
}

std::string TitleOf(HWND hwnd) {
  char16_t title[64];
  GetWindowTextW(hwnd, title, 64);
  return platform::text::WideToUtf8(title);
}

bool ready = false;

LRESULT PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
      if (ready && LOWORD(wParam) != WA_INACTIVE) Report("activated " + TitleOf(hwnd));
      return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_CLOSE:
      Report("close " + TitleOf(hwnd));
      DestroyWindow(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  reportFile = argv[2];
  WNDCLASSW wc;
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = u"PeerClass";
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  if (!RegisterClassW(&wc)) return 3;
  std::u16string name = platform::text::Utf8ToWide(argv[1]);
  for (const char16_t* which : {u" one", u" two"}) {
    std::u16string title = name + which;
    if (!CreateWindowExW(0, u"PeerClass", title.c_str(), WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {
      return 4;
    }
  }
  ready = true;
  Report("ready");
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  Report("quit " + std::to_string(msg.wParam));
  return got < 0 ? 5 : static_cast<int>(msg.wParam);
}
