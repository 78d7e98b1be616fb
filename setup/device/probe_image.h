#pragma once
// The device probe as the setup program carries it: one host build, which fills all four
// processor slots.
#include <array>
#include <string_view>

#include "setup/device/rapitool.h"

namespace setup::device {

std::array<std::string_view, kProbeSlots> CarriedProbes();

}  // namespace setup::device
