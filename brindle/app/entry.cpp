/*
 * Sets the program up in order: the window class all windows share, then, inside an exception
 * guard, the application object and the message loop, whose accelerator table turns keys into
 * commands before other messages are dispatched.
 */
#include "brindle/app/entry.h"

#include <exception>

#include "brindle/app/application.h"
#include "brindle/core/exceptions.h"
#include "brindle/core/resource.h"
#include "brindle/framework/wndcomponent.h"

namespace BRN {

using namespace platform::win;

namespace {
constexpr UINT kErrorStyle = MB_OK | MB_ICONEXCLAMATION;  // 48
}

bool RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSW wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = TKW::UI::SharedWindowProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_BRINDLE));
  wc.hCursor = nullptr;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = u"WndComponent";
  // RegisterClassW returns a nonzero atom on success; on failure BrindleMain ends with 0 before
  // any application object exists.
  if (RegisterClassW(&wc)) return true;
  MessageBoxW(nullptr, u"Window classes Registration Failed!", u"Error!", kErrorStyle);
  return false;
}

int RunGuarded(const std::function<int()>& body) {
  try {
    return body();
  } catch (const ApplicationAlreadyExistsException&) {
    return 0;  // the running instance has been brought to the front
  } catch (const Exception& e) {
    MessageBoxW(nullptr, e.message.c_str(), u"Error!", kErrorStyle);
    return 0;
  } catch (const std::exception&) {
    MessageBoxW(nullptr, u"std::exception occured", u"Error!", kErrorStyle);
    return 0;
  }
}

void DispatchWithAccelerators(MSG& msg, HACCEL accelerators) {
  // A nonzero result means the key was already sent on as a WM_COMMAND, so the message must not be
  // translated or dispatched again.
  if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int BrindleMain(HINSTANCE instance, int showCommand) {
  if (!RegisterWindowClass(instance)) return 0;
  return RunGuarded([&] {
    BrindleApplication application(instance, showCommand);
    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchWithAccelerators(msg, accelerators);
    return static_cast<int>(msg.wParam);
  });
}

}  // namespace BRN
