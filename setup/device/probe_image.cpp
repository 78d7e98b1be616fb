#include "setup/device/probe_image.h"

// The stripped probe program, placed into this object by the assembler.
asm(".section .rodata\n"
    ".balign 16\n"
    ".globl cesuite_probe_start\n"
    "cesuite_probe_start:\n"
    ".incbin \"" CESUITE_PROBE_FILE "\"\n"
    ".globl cesuite_probe_end\n"
    "cesuite_probe_end:\n"
    ".previous\n");

extern "C" const char cesuite_probe_start[];
extern "C" const char cesuite_probe_end[];

namespace setup::device {

std::array<std::string_view, kProbeSlots> CarriedProbes() {
  const std::string_view image(cesuite_probe_start, static_cast<std::size_t>(cesuite_probe_end - cesuite_probe_start));
  return {image, image, image, image};
}

}  // namespace setup::device
