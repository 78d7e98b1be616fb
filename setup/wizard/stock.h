#pragma once
// The logic of the setup's small stock windows, without Qt.
#include <cstdint>
#include <filesystem>
#include <string>

namespace setup::wizard {

// The volume `disk` looked for in the folder typed into the next-disk window: the folder,
// the name of the volume that was expected (without its extension) and the disk number as
// the extension (".002"). Empty when nothing is typed.
std::filesystem::path VolumeInFolder(const std::u16string& folder, const std::filesystem::path& expected,
                                     std::uint32_t disk);

}  // namespace setup::wizard
