/*
 * Parses a whole uninst.dat image from memory in the order it is laid out: a 4-byte magic, the
 * uninstall header, then a counted list of log items. The count of bytes left after the items goes
 * into unread, so a test can demand that nothing follows them.
 */
#pragma once
// Reads "uninst.dat" back field by field for the tests, with the package's bounds-checked
// readers, so that a field out of place fails the read.
#include <string>
#include <vector>

#include "setup/engine/uninst_data.h"
#include "setup/package/binary_reader.h"
#include "setup/package/package.h"
#include "setup/package/script.h"

namespace setup::testing {

struct UninstFile {
  std::string magic;
  engine::UninstallHeader header;
  std::vector<engine::TUninstItem> log;
  std::uint64_t unread = 0;  // bytes after the last item
};

inline UninstFile ReadUninst(const std::string& bytes) {
  package::MemorySource source(bytes);
  package::BinaryReader in(source);
  UninstFile f;
  f.magic = in.Bytes(4);
  auto& h = f.header;
  h.softwareName = in.String();
  h.description = in.String();
  h.companyName = in.String();
  h.flag6 = in.U8();
  h.flag4 = in.U8();
  h.font = package::ReadFontBlock(in);
  // The number of messages is not stored in the file; it comes from UninstallMessageNumbers, so
  // reader and writer must agree on that list's length.
  for (std::size_t i = 0; i < engine::UninstallMessageNumbers().size(); ++i) h.messages.push_back(in.String());
  h.text = in.String();
  h.beforeScript = package::ReadScriptList(in);
  h.afterScript = package::ReadScriptList(in);
  h.setupPath = in.String();
  h.iconPath = in.String();
  h.furtherPath = in.String();
  h.deviceBuilds = package::ReadDeviceBuilds(in);
  // The variables and the log items are each preceded by a U32 count.
  std::uint32_t variables = in.U32();
  for (std::uint32_t i = 0; i < variables; ++i) h.variables.push_back(in.String());
  std::uint32_t count = in.U32();
  for (std::uint32_t i = 0; i < count; ++i) {
    engine::TUninstItem item;
    item.kind = in.U8();
    // Kinds 0 and 1 carry a path and a setup-file record, kinds 2, 3, 4 and 6 only a path, and
    // kind 5 a registry change. Any other kind reads nothing more, so the following byte is taken
    // as the next item's kind.
    switch (item.kind) {
      case 0:
      case 1:
        item.path = in.String();
        item.file = package::ReadSetupFile(in);
        break;
      case 2:
      case 3:
      case 4:
      case 6: item.path = in.String(); break;
      case 5: item.reg = package::ReadRegChange(in); break;
      default: break;
    }
    f.log.push_back(item);
  }
  // A non-zero value means bytes beyond the last item.
  f.unread = in.Remaining();
  return f;
}

}  // namespace setup::testing
