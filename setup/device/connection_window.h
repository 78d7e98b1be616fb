#pragma once
// The start-connection window that TRapiTool's ConnectProgress shows while a connection
// attempt waits for the device: "Connecting to Windows CE device..." under the product's
// name, with the wait cursor; the user cannot close it.
#include <functional>
#include <string>

namespace setup::device {

// A ConnectProgress procedure: on false it shows the window (caption and message asked for
// then, already expanded), on true it frees it. With CESUITE_SCREENSHOTS naming a folder,
// the shown window is saved there as startceconnection.png. A non-empty `fontFace` (the
// package's font, when its options let windows take it over) replaces the default face;
// the text stays bold.
std::function<void(bool ended)> StartConnectionProgress(std::function<std::u16string()> caption,
                                                        std::function<std::u16string()> message,
                                                        std::u16string fontFace = {});

}  // namespace setup::device
