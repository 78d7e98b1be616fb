#pragma once
// Cabinet files (the device's install packages) through libgcab: written by the package
// builder from files, read by the application manager stand-in.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace cabinet {

// Writes a cabinet holding each file under its member name (MSZIP-compressed). Returns ""
// or what went wrong.
std::string WriteCabinet(const std::filesystem::path& output,
                         const std::vector<std::pair<std::string, std::filesystem::path>>& members);

struct Member {
  std::string name;  // the member's own name, as stored
  std::string data;
};

// Reads every member of a cabinet. Returns "" or what went wrong (then `members` is empty).
std::string ReadCabinet(const std::filesystem::path& file, std::vector<Member>& members);

// The file name a member is written under: the part after its last "\" or "/"; empty for a
// name that is no plain file name ("", ".", "..").
std::string PlainMemberName(const std::string& name);

}  // namespace cabinet
