#pragma once
// The program's entry: the window class, the application object, the message loop with the
// accelerators, and the handlers for what reaches the outermost level.
#include <functional>

#include "platform/win/win.h"

namespace BRN {

// Registers the window class "WndComponent" of every window of the program. False (after
// "Window classes Registration Failed!" captioned "Error!") when it cannot be registered.
bool RegisterWindowClass(platform::win::HINSTANCE instance);

// Runs `body` and answers what it throws: ApplicationAlreadyExistsException ends silently,
// any other Exception shows its message captioned "Error!", a std::exception shows
// "std::exception occured"; each gives 0.
int RunGuarded(const std::function<int()>& body);

// Lets the accelerator table turn a key into a command, or else dispatches the message.
void DispatchWithAccelerators(platform::win::MSG& msg, platform::win::HACCEL accelerators);

// The whole program: class, application, loop. Returns the final message's wParam.
int BrindleMain(platform::win::HINSTANCE instance, int showCommand);

}  // namespace BRN
