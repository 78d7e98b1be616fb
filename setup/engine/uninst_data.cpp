/*
 * Turns the uninstall header and log into bytes and keeps the file on disk in step with the log.
 * The Put functions append little-endian integers and NUL-ended strings to a byte string.
 * FormatUninstallHeader writes the names, flags, font, messages, two script lists, paths, device
 * builds and variables, and FormatUninstallData adds the counted log. UninstallJournal writes
 * everything once in Start; after that, Append and RemoveLast rewrite only the tail, from a
 * tracked offset, and the count field. After any failed write the journal closes, and later calls
 * return false.
 */
#include "setup/engine/uninst_data.h"

#include "setup/package/script.h"

namespace setup::engine {

namespace fs = platform::fs;

void PutU8(std::string& out, std::uint8_t v) { out += static_cast<char>(v); }
void PutU16(std::string& out, std::uint16_t v) {
  // Low byte first: 0x1234 is stored as 34 12.
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void PutU32(std::string& out, std::uint32_t v) {
  // 0x12345678 is stored as 78 56 34 12.
  PutU16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  PutU16(out, static_cast<std::uint16_t>(v >> 16));
}
void PutString(std::string& out, std::string_view text) {
  // Cutting at the first NUL keeps a NUL inside the text from ending the string early for a
  // reader; with no NUL, npos takes the whole text.
  out += text.substr(0, text.find('\0'));
  out += '\0';
}

void PutFontBlock(std::string& out, const package::FontBlock& font) {
  PutString(out, font.face);
  PutU32(out, font.size);
  PutU32(out, font.color);
  PutU8(out, font.style);
  PutU8(out, font.charset);
}

void PutSetupFile(std::string& out, const package::TSetupFile& file) {
  PutString(out, file.name);
  PutString(out, file.destination);
  PutU8(out, file.kind);
  PutU16(out, file.optionWord);
  PutString(out, file.text1);
  // These bytes are written with no count before them.
  for (std::uint8_t b : file.optionBytes) PutU8(out, b);
  PutString(out, file.text2);
  PutU8(out, file.flag);
  for (const auto& t : file.texts) PutString(out, t);
}

void PutRegChange(std::string& out, const package::TSetupRegChange& change) {
  PutU8(out, change.root);
  PutString(out, change.key);
  PutU32(out, change.type);
  PutString(out, change.valueName);
  PutString(out, change.data);
  PutU16(out, change.options);
  for (const auto& t : change.texts) PutString(out, t);
}

void PutScriptList(std::string& out, const package::ScriptList& list) {
  PutU32(out, static_cast<std::uint32_t>(list.size()));
  auto text = [&out](const std::string& t) {
    // The length stored is that of the text before Scramble.
    PutU32(out, static_cast<std::uint32_t>(t.size()));
    out += package::Scramble(t);
  };
  for (const auto& c : list) {
    PutU32(out, c.op);
    // Only as many arguments as StoredArgumentCount gives for the op are written.
    for (int i = 0; i < package::StoredArgumentCount(c.op); ++i) text(c.args[static_cast<std::size_t>(i)]);
    text(c.condition);
  }
}

void PutDeviceBuilds(std::string& out, const std::vector<package::TRapiDeviceRecord>& builds) {
  PutU32(out, static_cast<std::uint32_t>(builds.size()));
  for (const auto& d : builds) {
    PutString(out, d.name);
    PutString(out, d.excludedPlatforms);
    PutU32(out, d.processorSet);
    PutU32(out, d.extraProcessorSet);
    PutString(out, d.minVersion);
    PutString(out, d.maxVersion);
  }
}

void PutUninstItem(std::string& out, const TUninstItem& item) {
  PutU8(out, item.kind);
  // The kind byte always comes first; kinds 2, 3, 4 and 6 add only the path, and unknown kinds
  // write nothing more.
  switch (item.kind) {
    case TUninstItem::kFile:
    case TUninstItem::kSharedFile:
      PutString(out, item.path);
      PutSetupFile(out, item.file);
      break;
    case TUninstItem::kCreatedFile:
    case TUninstItem::kPath:
    case TUninstItem::kDirectory:
    case TUninstItem::kText: PutString(out, item.path); break;
    case TUninstItem::kRegistryValue: PutRegChange(out, item.reg); break;
    default: break;
  }
}

const std::vector<int>& UninstallMessageNumbers() {
  static const std::vector<int> kNumbers = {36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 63, 58, 59, 52, 60,
                                            46, 47, 48, 49, 19, 0,  1,  57, 6,  2,  4,  3,  5,  67, 68};
  return kNumbers;
}

std::string FormatUninstallHeader(const UninstallHeader& h) {
  std::string out = "hUNS";
  PutString(out, h.softwareName);
  PutString(out, h.description);
  PutString(out, h.companyName);
  PutU8(out, h.flag6);
  PutU8(out, h.flag4);
  PutFontBlock(out, h.font);
  // Exactly one string is written per message number: missing messages become empty, and extra
  // ones are dropped.
  for (std::size_t i = 0; i < UninstallMessageNumbers().size(); ++i) {
    PutString(out, i < h.messages.size() ? h.messages[i] : std::string());
  }
  PutString(out, h.text);
  PutScriptList(out, h.beforeScript);
  PutScriptList(out, h.afterScript);
  PutString(out, h.setupPath);
  PutString(out, h.iconPath);
  PutString(out, h.furtherPath);
  PutDeviceBuilds(out, h.deviceBuilds);
  PutU32(out, static_cast<std::uint32_t>(h.variables.size()));
  for (const auto& v : h.variables) PutString(out, v);
  return out;
}

std::string FormatUninstallData(const UninstallHeader& header, const std::vector<TUninstItem>& log) {
  std::string out = FormatUninstallHeader(header);
  PutU32(out, static_cast<std::uint32_t>(log.size()));
  for (const auto& item : log) PutUninstItem(out, item);
  return out;
}

bool UninstallJournal::Start(const std::u16string& path, const std::string& ownPath, const std::string& header,
                             const std::vector<TUninstItem>& items) {
  // Any earlier file is closed first, so a failed open leaves the journal inactive.
  file_.reset();
  auto file = files_.Open(path, fs::GENERIC_READ | fs::GENERIC_WRITE, fs::FILE_SHARE_READ, fs::CREATE_ALWAYS);
  if (!file) return false;
  file_.emplace(std::move(*file));
  ownEntry_.clear();
  // The own entry is built once so that every tail rewrite appends the same bytes.
  PutUninstItem(ownEntry_, TUninstItem{TUninstItem::kCreatedFile, ownPath, {}, {}});
  // The count sits directly after the header; WriteTail and RemoveLast overwrite it there.
  countOffset_ = header.size();
  itemOffsets_.clear();
  std::string body = header;
  // The +1 counts the own entry, which always follows the items.
  PutU32(body, static_cast<std::uint32_t>(items.size() + 1));
  for (const auto& item : items) {
    // Each start is kept so that RemoveLast can cut back to it.
    itemOffsets_.push_back(body.size());
    PutUninstItem(body, item);
  }
  end_ = body.size();
  body += ownEntry_;
  auto written = file_->Write(body.data(), body.size());
  // On a short write the journal becomes inactive, and the partly written file stays.
  if (!written || *written != body.size()) {
    file_.reset();
    return false;
  }
  return true;
}

bool UninstallJournal::WriteTail(std::uint64_t at, const std::string& items) {
  std::string tail = items + ownEntry_;
  // The tail overwrites the old own entry in place.
  if (!file_->Seek(static_cast<std::int64_t>(at), fs::SeekOrigin::Begin)) return false;
  auto written = file_->Write(tail.data(), tail.size());
  if (!written || *written != tail.size()) return false;
  // This cuts away any stale bytes beyond the new tail, which matters when RemoveLast shrinks it.
  if (!file_->SetEndOfFile()) return false;
  // The count last: until it is raised, a reader sees the items before this one only.
  std::string count;
  PutU32(count, static_cast<std::uint32_t>(itemOffsets_.size() + 1));
  if (!file_->Seek(static_cast<std::int64_t>(countOffset_), fs::SeekOrigin::Begin)) return false;
  written = file_->Write(count.data(), count.size());
  return written && *written == count.size();
}

bool UninstallJournal::Append(const TUninstItem& item) {
  if (!file_) return false;
  std::string bytes;
  PutUninstItem(bytes, item);
  const std::uint64_t at = end_;
  itemOffsets_.push_back(at);
  // The offsets move before the write; if it fails, the file is closed and this state is no longer
  // used.
  end_ = at + bytes.size();
  if (WriteTail(at, bytes)) return true;
  file_.reset();  // a journal that could not be written stays as it is on disk
  return false;
}

bool UninstallJournal::RemoveLast() {
  if (!file_ || itemOffsets_.empty()) return false;
  // The own entry will now start where the dropped item began.
  end_ = itemOffsets_.back();
  itemOffsets_.pop_back();
  // Count first, so the item being dropped is never counted with the own entry half over it.
  std::string count;
  PutU32(count, static_cast<std::uint32_t>(itemOffsets_.size() + 1));
  if (!file_->Seek(static_cast<std::int64_t>(countOffset_), fs::SeekOrigin::Begin) ||
      !file_->Write(count.data(), count.size())) {
    file_.reset();
    return false;
  }
  // With no items, this rewrites only the own entry at the dropped item's place and truncates. The
  // count it writes again has the same value.
  if (WriteTail(end_, {})) return true;
  file_.reset();
  return false;
}

}  // namespace setup::engine
