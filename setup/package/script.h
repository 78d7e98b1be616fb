#pragma once
// Script command lists as the package stores them: a u32 count, then per command a u32
// operation code (only its low byte is kept), the arguments that its code carries and the
// condition, each text a u32 length and that many scrambled bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/package/binary_reader.h"

namespace setup::package {

struct ScriptCommand {
  std::uint8_t op = 0;
  // The arguments and the condition as stored (not expanded), each as its 1000-character
  // field keeps it: cut at a NUL and after 999 bytes.
  std::array<std::string, 5> args;
  std::string condition;
  bool operator==(const ScriptCommand&) const = default;
};

using ScriptList = std::vector<ScriptCommand>;

// How many arguments (0..5) the stored form of an operation carries.
int StoredArgumentCount(std::uint8_t op);

// The readable name of an operation ("SET", "FILE_OPEN"), or "OPn" for codes without one.
std::string OperationName(std::uint8_t op);
// The code of a readable name (either spelling of OperationName, in any case).
std::optional<std::uint8_t> OperationByName(std::string_view name);

// Scrambles or unscrambles a stored script text (the same operation both ways): byte i is
// XORed with byte i mod 10 of the key "kvr-glandu".
std::string Scramble(std::string_view text);

// Reads one script list.
ScriptList ReadScriptList(BinaryReader& in);

}  // namespace setup::package
