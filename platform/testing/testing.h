#pragma once
// Helpers for tests: every test process runs with a scratch folder of its own, and the
// desktop and device machines live inside it, so tests never see each other's files.
#include <filesystem>
#include <string>

namespace platform::testing {

// The scratch folder of this test process (created before the first test, removed after
// the last one unless CESUITE_KEEP_TEST_TMP is set).
const std::filesystem::path& ScratchDir();

// A new empty folder inside the scratch folder.
std::filesystem::path NewTempDir(const std::string& hint = "t");

// Reads a whole file into a string; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);

// Writes bytes to a file, creating parent folders.
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace platform::testing
