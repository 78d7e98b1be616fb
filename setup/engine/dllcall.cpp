/*
 * Parses the script's CALL DLL parameter text into typed arguments and makes the call. Invoke
 * loads the library, resolves the export and reports found only when both succeed. It calls the
 * function with the parsed arguments and turns the result into text. A "STRING" result is copied
 * before the pointer goes back to the library's freememory export.
 */
#include "setup/engine/dllcall.h"

#include <cstring>

#include "setup/engine/variables.h"

namespace setup::engine {

namespace dll = platform::dll;

// Worked example: the text "abc" x, 12 , ,7 (abc in double quotes) gives String "abc", Integer 12
// and Integer 7. The text after the closing quote is skipped up to the comma, "12 " is trimmed,
// and the empty piece between the two commas is dropped.
std::vector<dll::Argument> ParseDllParameters(std::string_view text) {
  std::vector<dll::Argument> arguments;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < n) {
    while (i < n && isBlank(text[i])) ++i;
    if (i >= n) break;
    if (text[i] == '"') {
      // With no closing quote, end becomes n and the string runs to the end of the text; no comma
      // is then looked for.
      std::size_t close = text.find('"', i + 1);
      std::size_t end = close == std::string_view::npos ? n : close;
      arguments.push_back(dll::Argument::String(std::string(text.substr(i + 1, end - i - 1))));
      std::size_t comma = close == std::string_view::npos ? n : text.find(',', close + 1);
      i = comma == std::string_view::npos ? n : comma + 1;
      continue;
    }
    std::size_t comma = text.find(',', i);
    std::size_t end = comma == std::string_view::npos ? n : comma;
    std::string_view piece = text.substr(i, end - i);
    while (!piece.empty() && isBlank(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) {
      std::u16string wide;
      // Each byte is widened on its own, as a code unit of the same value. This suits IntegerOf,
      // which takes a wide text: digits and signs are unchanged.
      for (char c : piece) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
      arguments.push_back(dll::Argument::Integer(IntegerOf(wide)));
    }
    i = comma == std::string_view::npos ? n : comma + 1;
  }
  return arguments;
}

TDLLCall::Outcome TDLLCall::Invoke(std::u16string_view dllPath, std::string_view function, std::string_view resultType,
                                   std::string_view parameters) {
  Outcome outcome;
  auto library = dll::Library::Load(files_, dllPath, searchFolders_);
  // A library that cannot be loaded, or a missing export, leaves found false and the result empty.
  if (!library) return outcome;
  void* entry = library->Function(function);
  if (!entry) return outcome;
  outcome.found = true;
  const auto arguments = ParseDllParameters(parameters);
  // Only the exact, upper-case text "STRING" selects the pointer call. Every other type, including
  // "string", takes the integer path.
  if (resultType == "STRING") {
    char* text = static_cast<char*>(dll::CallPointer(entry, arguments));
    if (text) {
      outcome.result = text;
      // The text is copied into the result first, because the same pointer is then handed to
      // freememory. A library without that export keeps its memory.
      if (void* release = library->Function("freememory")) dll::CallWithPointer(release, text);
    }
  } else {
    // The integer result is written in decimal, so a negative result keeps its minus sign.
    outcome.result = std::to_string(dll::CallInteger(entry, arguments));
  }
  return outcome;  // the library is freed here
}

}  // namespace setup::engine
