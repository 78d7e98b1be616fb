/*
 * Reads and writes the one-line text form of script commands. ParseScriptLine splits a line into
 * an operation name, up to that operation's stored number of quoted arguments and an optional WHEN
 * condition. ParseScript runs it over every line of every text and prefixes any error with a
 * running line number. FormatScriptLine writes a command back as a line that ParseScriptLine turns
 * into the same command.
 */
#include "tools/setupbuild/script_source.h"

#include <cctype>

namespace setupbuild {

using setup::package::ScriptCommand;

namespace {

// '\r' counts as blank so that lines with CRLF endings parse the same as LF lines.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads a quoted text at pos (which holds the opening quote).
std::string ReadQuoted(std::string_view line, std::size_t& pos) {
  // Starts on the opening quote and leaves pos just past the closing one; the input "a ""b"""
  // reads as: a "b".
  std::string text;
  ++pos;
  for (;;) {
    if (pos >= line.size()) throw ScriptSyntaxError("a quoted text is not closed");
    char c = line[pos++];
    if (c == '"') {
      // A doubled quote stands for one literal quote and does not close the text.
      if (pos < line.size() && line[pos] == '"') {
        text += '"';
        ++pos;
        continue;
      }
      return text;
    }
    text += c;
  }
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Doubling each quote is the inverse of ReadQuoted, so Quote("say \"hi\"") reads back
    // unchanged.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::optional<ScriptCommand> ParseScriptLine(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos == line.size() || line[pos] == '#') return std::nullopt;

  std::size_t nameStart = pos;
  while (pos < line.size() && !IsBlank(line[pos]) && line[pos] != '"') ++pos;
  std::string_view name = line.substr(nameStart, pos - nameStart);
  auto op = setup::package::OperationByName(name);
  // Unknown names throw before any argument is read, so the error names the operation, not a later
  // part of the line.
  if (!op) throw ScriptSyntaxError("unknown operation \"" + std::string(name) + "\"");

  ScriptCommand command;
  command.op = *op;
  const int allowed = setup::package::StoredArgumentCount(*op);
  int given = 0;
  bool sawCondition = false;
  for (;;) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos == line.size()) break;
    if (sawCondition) throw ScriptSyntaxError("text after the condition");
    if (line[pos] == '"') {
      // Too many arguments is an error rather than a silent truncation; for example, SET with four
      // quoted texts fails because SET stores three.
      if (given == allowed) {
        throw ScriptSyntaxError(std::string(setup::package::OperationName(*op)) + " takes at most " +
                                std::to_string(allowed) + " argument" + (allowed == 1 ? "" : "s"));
      }
      command.args[given++] = ReadQuoted(line, pos);
      continue;
    }
    std::size_t wordStart = pos;
    while (pos < line.size() && !IsBlank(line[pos]) && line[pos] != '"') ++pos;
    std::string word(line.substr(wordStart, pos - wordStart));
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The keyword is compared after uppercasing, so "when" and "When" are accepted; any other bare
    // word is an error.
    if (word != "WHEN") throw ScriptSyntaxError("expected a quoted argument or WHEN, found \"" + word + "\"");
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos == line.size() || line[pos] != '"') throw ScriptSyntaxError("WHEN needs a quoted condition");
    command.condition = ReadQuoted(line, pos);
    // Once the condition is read, the loop accepts only trailing blanks; any further text throws
    // on the next pass.
    sawCondition = true;
  }
  return command;
}

setup::package::ScriptList ParseScript(const std::vector<std::string>& lines) {
  setup::package::ScriptList list;
  std::size_t number = 0;
  for (const auto& text : lines) {
    std::size_t start = 0;
    for (;;) {
      std::size_t end = text.find('\n', start);
      // A text with no line break, or the part after its last break, is taken as a final line, so
      // a trailing "\n" yields one more, empty line.
      std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
      ++number;
      try {
        if (auto command = ParseScriptLine(line)) list.push_back(std::move(*command));
      } catch (const ScriptSyntaxError& e) {
        throw ScriptSyntaxError("line " + std::to_string(number) + ": " + e.what());
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return list;
}

std::string FormatScriptLine(const ScriptCommand& command) {
  std::string line = setup::package::OperationName(command.op);
  int last = setup::package::StoredArgumentCount(command.op);
  while (last > 0 && command.args[last - 1].empty()) --last;
  for (int i = 0; i < last; ++i) line += " " + Quote(command.args[i]);
  if (!command.condition.empty()) line += " WHEN " + Quote(command.condition);
  return line;
}

}  // namespace setupbuild
