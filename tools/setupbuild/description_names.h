/*
 * Lookup tables that map the JSON description's names to the package's numbered things. The reader
 * matches a name to find its index, and the writer indexes back into the same arrays, so an
 * entry's position is the number stored in the package.
 */
#pragma once
// The names the JSON description gives to numbered things of the package, shared by the
// reader (description_reader.cpp) and the writer (description_writer.cpp).
#include "setup/package/package.h"

namespace setupbuild::names {

// Position is the stored root number: HKEY_CLASSES_ROOT is 0 and HKEY_LOCAL_MACHINE is 2.
inline constexpr const char* kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
// Index 0 has no name (nullptr), so kind 0 can only be written as a number; the reader searches
// from index 1.
inline constexpr const char* kControlKinds[] = {nullptr,   "label", "edit",  "button",      "checkbox",
                                                "radio",   "list",  "combo", "image",       "imageButton",
                                                "line",    "shape", "contentArea", "frame", "progress"};
inline constexpr const char* kFlagNames[setup::package::kFlagCount] = {
    "temporaryDesktopFiles", "backgroundWindow", "requiresActiveSync", "requiresHotSync",
    "copyOption",            "registerUninstaller", "packageFont"};
inline constexpr const char* kGlobalScriptNames[7] = {"start",           "beforeInstall",      "afterInstall", "close",
                                                      "requirementFailure", "uninstallBefore", "uninstallAfter"};
inline constexpr const char* kDialogScriptNames[4] = {"entering", "built", "shown", "leaving"};
inline constexpr const char* kGroupFields[5] = {"name", "description", "destination", "cabFiles", "build"};

}  // namespace setupbuild::names
