#include "setup/wizard/stock.h"

#include "platform/text/text.h"
#include "setup/package/archive.h"

namespace setup::wizard {

std::filesystem::path VolumeInFolder(const std::u16string& folder, const std::filesystem::path& expected,
                                     std::uint32_t disk) {
  if (folder.empty()) return {};
  std::filesystem::path dir(platform::text::WideToUtf8(folder));
  return package::NextVolumePath(dir / expected.filename(), disk);
}

}  // namespace setup::wizard
