// A small shared library for the tests of run-time calls: integer and string parameters,
// more parameters than registers hold, a string result and the library's own "freememory".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int gFreed = 0;
void* gLastFreed = nullptr;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t Add(std::int32_t a, std::int32_t b) { return a + b; }

__attribute__((visibility("default"))) std::int32_t Negate(std::int32_t a) { return -a; }

// Ten parameters: the later ones travel on the stack. Each is weighted by its position so
// that a swapped order shows.
__attribute__((visibility("default"))) std::int32_t Weighted(std::int32_t a1, std::int32_t a2, std::int32_t a3,
                                                             std::int32_t a4, std::int32_t a5, std::int32_t a6,
                                                             std::int32_t a7, std::int32_t a8, std::int32_t a9,
                                                             std::int32_t a10) {
  return a1 * 1 + a2 * 2 + a3 * 3 + a4 * 4 + a5 * 5 + a6 * 6 + a7 * 7 + a8 * 8 + a9 * 9 + a10 * 10;
}

__attribute__((visibility("default"))) std::int32_t Length(const char* text) {
  return static_cast<std::int32_t>(std::strlen(text));
}

// "first|number|second" in memory the caller hands back to freememory.
__attribute__((visibility("default"))) char* Join(const char* first, std::int32_t number, const char* second) {
  std::string joined = std::string(first) + "|" + std::to_string(number) + "|" + second;
  char* copy = static_cast<char*>(std::malloc(joined.size() + 1));
  std::memcpy(copy, joined.c_str(), joined.size() + 1);
  return copy;
}

__attribute__((visibility("default"))) void freememory(void* pointer) {
  ++gFreed;
  gLastFreed = pointer;
  std::free(pointer);
}

__attribute__((visibility("default"))) std::int32_t FreedCount() { return gFreed; }

}  // extern "C"
