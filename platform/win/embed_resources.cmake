# Turns a compiled resource file into C++ source that registers it with the program's
# resources before main. Run as: cmake -DIN=x.res -DOUT=x.cpp -P embed_resources.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR bytes "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" body "${body}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.
#include <cstddef>
#include <cstdint>

#include \"platform/win/resources.h\"

namespace {
alignas(4) const std::uint8_t kResources[${bytes}] = {
${body}};
const bool kRegistered = (platform::win::RegisterResources(kResources, sizeof kResources), true);
}  // namespace
")
file(RENAME "${OUT}.tmp" "${OUT}")
