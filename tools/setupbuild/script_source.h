#pragma once
// The readable source form of script lists: one command a line,
//
//   NAME "argument 1" "argument 2" ... WHEN "condition"
//
// NAME is the operation's name (SET, FILE_OPEN, IF …) or OPn for any code n; arguments are
// texts in double quotes, a double quote inside written twice; trailing empty arguments may
// be left out; WHEN and its text only when the command has a condition. Blank lines and lines
// starting with '#' are skipped. docs/package-format.md lists every name.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "setup/package/script.h"

namespace setupbuild {

class ScriptSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses one line; nothing when the line is blank or a comment. Texts stay as written
// (UTF-8); the caller converts them.
std::optional<setup::package::ScriptCommand> ParseScriptLine(std::string_view line);

// Parses a whole script: lines separated by line breaks.
setup::package::ScriptList ParseScript(const std::vector<std::string>& lines);

// The canonical line of a command.
std::string FormatScriptLine(const setup::package::ScriptCommand& command);

}  // namespace setupbuild
