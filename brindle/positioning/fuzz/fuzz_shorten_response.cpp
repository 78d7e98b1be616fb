// Feeds arbitrary bytes to the reader of the link-shortening service's answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brindle/positioning/positioning.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view answer(reinterpret_cast<const char*>(data), size);
  auto link = BRN::Positioning::ParseShortenResponse(answer);
  // A link is a non-empty piece of the answer that begins with "http" and holds no quote.
  if (link && (link->rfind("http", 0) != 0 || link->find('"') != std::string::npos ||
               answer.find(*link) == std::string_view::npos)) {
    __builtin_trap();
  }
  return 0;
}
