#pragma once
// The builder's English message texts, used for every message a description leaves out.
#include <array>
#include <string>

namespace setupbuild {

const std::array<std::string, 69>& DefaultMessages();

}  // namespace setupbuild
