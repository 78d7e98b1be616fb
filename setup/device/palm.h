#pragma once
// Palm HotSync: the desktop HotSync software's settings, its user list "users.dat", the
// per-user install folders and the conduit registrations. The HotSync software itself is
// outside the system; only its registry keys, its files and its folders are touched.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"
#include "setup/package/package.h"

namespace setup::device {

// One user of "users.dat": names as stored (single-byte text), each at most 31 bytes, as
// the 32-byte fields of the user table hold them.
struct PalmUser {
  std::uint16_t id = 0;
  std::string name;
  std::string folder;
  bool operator==(const PalmUser&) const = default;
};

inline constexpr std::size_t kPalmFieldLength = 31;  // bytes of a 32-byte field before its NUL

// Reads "users.dat": the count at byte 0, the first record at byte 13; a record is the id
// (u16), two bytes skipped, the name and the folder name each after a length byte, one byte
// skipped, and (for all but the last) a scan for the marker 0x01 0x80 before the next. The
// reader never leaves the bytes: a record that runs past the end, or a missing marker, ends
// the list with the users read so far; names longer than 31 bytes (or holding a NUL) are
// cut there.
std::vector<PalmUser> ParseUsersDat(std::string_view bytes);

// The conduit creator as a number: the first four characters, padded with "0", the first in
// the most significant byte.
std::uint32_t PackCreatorId(std::string_view creator);

class PalmHotSync {
 public:
  // expand: the setup's variable expansion for texts written to the registry.
  PalmHotSync(platform::machine::Machine& desktop, unsigned codePage,
              std::function<std::u16string(std::u16string_view)> expand = {});

  // Reads the settings and the user list; false when no registry base exists.
  bool ReadPalmSettings();
  bool HotSyncPresent() const { return present_; }
  const std::u16string& LastPalmUserName() const { return lastUser_; }
  const std::u16string& PalmDesktopFolder() const { return desktopFolder_; }
  const std::u16string& HotSyncFolder() const { return hotSyncFolder_; }

  int PalmUserCount() const { return static_cast<int>(users_.size()); }
  std::u16string UserName(int index) const;
  std::u16string UserFolder(int index) const;
  std::uint16_t UserId(int index) const;
  int FindPalmUser(std::u16string_view name) const;  // -1 when none
  std::u16string CurrentUserName() const { return UserName(current_); }

  // Copies a desktop file into the user's install folder and raises the user's install flag.
  bool InstallPalmFile(std::u16string_view user, std::u16string_view desktopFile);
  bool RegisterConduit(const package::THotSyncConduit& conduit);
  bool UnregisterConduit(std::string_view creator);

 private:
  std::u16string FindBase();
  bool RemoveConduit(std::uint32_t creator, const std::u16string& kind);
  std::u16string FindFreeConduitSlot(const std::u16string& kind);
  std::u16string Wide(std::string_view bytes) const;
  std::u16string Text(std::string_view packageText) const;

  platform::machine::Machine& desktop_;
  unsigned codePage_;
  std::function<std::u16string(std::u16string_view)> expand_;
  bool present_ = false;
  std::u16string lastUser_, desktopFolder_, hotSyncFolder_;
  std::vector<PalmUser> users_;
  int current_ = 0;
};

// The run's Palm settings, once the start-up has read them (null before): the install engine
// hands Palm files and conduits to it however it was started.
PalmHotSync* ProgramPalm();
void SetProgramPalm(PalmHotSync* palm);

}  // namespace setup::device
