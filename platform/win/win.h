#pragma once
// The window subset brindle is written against: windows and messages, drawing, resources,
// dialogs and controls, the device shell's calls and the device registry.
#include "platform/win/deviceshell.h"
#include "platform/win/dialog.h"
#include "platform/win/gdi.h"
#include "platform/win/resources.h"
#include "platform/win/sync.h"
#include "platform/win/types.h"
#include "platform/win/window.h"
#include "platform/win/wreg.h"
