#pragma once
// TDLLCall: the script's call of an exported DLL function (CALL DLL) with a parameter list
// written as text, on platform/dll.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dll/dll.h"
#include "platform/fs/fs.h"

namespace setup::engine {

// Parses a parameter list left to right: a text in double quotes is a string parameter (""
// is an empty string; an unclosed quote runs to the end; anything after the closing quote up
// to the next comma is ignored); any other text up to a comma, trimmed, is an integer
// parameter by the integer conversion of the variables; empty pieces are dropped. Texts are
// 8-bit, as the script holds them.
std::vector<platform::dll::Argument> ParseDllParameters(std::string_view text);

class TDLLCall {
 public:
  struct Outcome {
    bool found = false;   // the DLL loaded and the function exists
    std::string result;   // decimal integer, or the returned text for "STRING"
  };

  TDLLCall(const platform::fs::FileSystem& files, std::vector<std::u16string> searchFolders = {})
      : files_(files), searchFolders_(std::move(searchFolders)) {}

  // Loads the DLL, calls the function with the parameters and frees the DLL. With the result
  // type "STRING" the function's result is a pointer to a NUL-terminated text: it is copied
  // and handed back to the DLL's own "freememory" (when it has one); a null pointer gives an
  // empty text. Any other result type gives the 32-bit result in decimal.
  Outcome Invoke(std::u16string_view dllPath, std::string_view function, std::string_view resultType,
                 std::string_view parameters);

 private:
  const platform::fs::FileSystem& files_;
  std::vector<std::u16string> searchFolders_;
};

}  // namespace setup::engine
