/*
 * Parses the package appended to a setup program. ReadTrailer takes the last 12 bytes,
 * ReadSectionTable reads the section offsets at the trailer's header offset, and each section is
 * then read at its own offset with a fresh BinaryReader whose context names the section. Section
 * readers are built from shared record readers for font blocks, registry changes and setup files.
 * Lists go through ReadList, which checks a 32-bit count against the smallest stored item size
 * before reserving memory. ReadSectionTable must run before ReadSection, because ReadSection seeks
 * to offsets the table supplies.
 */
#include "setup/package/package.h"

#include "platform/text/text.h"

namespace setup::package {

namespace {

// Smallest stored size of the items of each list, used to refuse counts that the rest of the
// file cannot hold before anything is allocated for them.
constexpr std::uint64_t kMinLanguage = 1 + 4 + 1 + kMessageCount;
// An empty text takes 1 byte (its NUL), U8 takes 1, U16 takes 2 and U32 takes 4. A registry change
// is root 1, key 1, type 4, value name 1, data 1, options 2 and four texts 4, which makes 14.
constexpr std::uint64_t kMinRegChange = 1 + 1 + 4 + 1 + 1 + 2 + 4;
// Name, registry source and the backslash flag: 16 bytes.
constexpr std::uint64_t kMinVariable = 1 + kMinRegChange + 1;
// The font block is left out because only kind 0 items carry one.
constexpr std::uint64_t kMinBackItem = 3 + 1 + 4 + 1;
constexpr std::uint64_t kMinComponent = 3 + 12;
constexpr std::uint64_t kMinConduit = 9 + 3;
constexpr std::uint64_t kMinFont = 1 + 4 + 4 + 1 + 1;
constexpr std::uint64_t kMinDialog = 1 + 1 + 8 + kMinFont + 1 + 1 + 4 + 4 * 4;
constexpr std::uint64_t kMinControl = 1 + 1 + 1 + 16 + 4;
// Two texts, kind, option word, a text, six option bytes, a text, the flag and four texts: 18
// bytes.
constexpr std::uint64_t kMinSetupFile = 2 + 1 + 2 + 1 + 6 + 1 + 1 + 4;
// Four texts, show command, two texts, icon index, options and four texts: 20 bytes.
constexpr std::uint64_t kMinShortcut = 4 + 4 + 2 + 4 + 2 + 4;
constexpr std::uint64_t kMinDeviceBuild = 2 + 8 + 2;

const char* SectionName(int section) {
  static const char* const kNames[kSectionCount] = {
      "properties",    "languages",  "appearance",   "flags",       "variables",    "background items",
      "install info",  "string list", "scripts",     "dialogs",     "directories",  "setup files",
      "install files", "shortcuts",  "registry",     "setup archive", "install archive", "device builds"};
  return kNames[section];
}

std::string SectionContext(int section) {
  return "section " + std::to_string(section) + " (" + SectionName(section) + ")";
}

template <typename T, typename ReadItem>
std::vector<T> ReadList(BinaryReader& in, std::uint64_t minimumSize, std::string_view what, ReadItem readItem) {
  // The count is a 32-bit field and is checked before reserving, so a damaged count cannot cause a
  // huge allocation. For example, 1000 registry changes need at least 14000 remaining bytes.
  std::uint32_t count = in.U32();
  in.CheckCount(count, minimumSize, what);
  std::vector<T> items;
  items.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) items.push_back(readItem(in));
  return items;
}

std::vector<std::string> ReadStringList(BinaryReader& in) {
  return ReadList<std::string>(in, 1, "string", [](BinaryReader& r) { return r.String(); });
}

void ReadMessages(BinaryReader& in, TSetupMessage& messages) {
  // Fills all 69 slots in order; no count is stored for them.
  for (auto& text : messages) text = in.String();
}

VersionField ReadVersion(BinaryReader& in, bool withServicePack) {
  VersionField v;
  v.version = in.U32();
  // Only the third and fourth versions carry the service pack, so the first two take 4 bytes each
  // and the last two take 6.
  if (withServicePack) v.servicePack = in.U16();
  return v;
}

void ReadProperties(BinaryReader& in, TSetupProperties& p) {
  p.firstByte = in.U8();
  p.softwareName = in.String();
  p.companyName = in.String();
  p.installDir = in.String();
  p.programGroup = in.String();
  p.description = in.String();
  for (auto& preset : p.setupTypes) preset = in.String();
  p.requirements.screenSize = in.U8();
  p.requirements.colorDepth = in.U32();
  p.requirements.memory = in.U32();
  p.versions[0] = ReadVersion(in, false);
  p.versions[1] = ReadVersion(in, false);
  p.versions[2] = ReadVersion(in, true);
  p.versions[3] = ReadVersion(in, true);
  p.uninstallName = in.String();
  p.versionText = in.String();
  p.contact = in.String();
  p.aboutUrl = in.String();
  p.helpUrl = in.String();
  p.updateUrl = in.String();
}

void ReadAppearance(BinaryReader& in, TSetupProperties& p) {
  p.backgroundImage = in.String();
  p.windowTitle = in.String();
  p.appearanceText = in.String();
  p.backgroundStyle = in.U8();
  p.color = in.U32();
  p.gradientColor = in.U32();
  p.windowMode = in.U8();
  p.appearanceOption = in.U8();
  p.splashBitmap = in.String();
  p.font = ReadFontBlock(in);
  p.appearanceText2 = in.String();
}

void ReadLanguages(BinaryReader& in, LanguageTable& table) {
  std::uint32_t count = in.U32();
  // Cleared first, so reading into a used table leaves no old entries behind.
  table.languages.clear();
  table.single = {};
  // A count of 0 means one bare message set follows in place of language records.
  if (count == 0) {
    ReadMessages(in, table.single);
    return;
  }
  in.CheckCount(count, kMinLanguage, "language");
  table.languages.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSetupLanguage language;
    language.name = in.String();
    language.id = in.U32();
    language.isDefault = in.U8();
    ReadMessages(in, language.messages);
    table.languages.push_back(std::move(language));
  }
}

TSetupVariable ReadVariable(BinaryReader& in) {
  TSetupVariable v;
  v.name = in.String();
  v.source = ReadRegChange(in);
  v.removeTrailingBackslash = in.U8();
  return v;
}

TSetupBackItem ReadBackItem(BinaryReader& in) {
  TSetupBackItem item;
  item.kind = in.U8();
  item.option1 = in.U8();
  item.option2 = in.U8();
  item.text = in.String();
  // Only text items store a font, so the record length depends on the kind.
  if (item.kind == 0) item.font = ReadFontBlock(in);
  item.value = in.U32();
  item.flag = in.U8();
  return item;
}

TInstallerComponent ReadComponent(BinaryReader& in) {
  TInstallerComponent c;
  c.name = in.String();
  c.description = in.String();
  c.text = in.String();
  c.value1 = in.U32();
  c.value2 = in.U32();
  c.archiveOffset = in.U32();
  return c;
}

THotSyncConduit ReadConduit(BinaryReader& in) {
  THotSyncConduit c;
  c.creator = in.String();
  c.component = in.U8();
  c.conduit = in.String();
  c.directory = in.String();
  c.remoteDatabase = in.String();
  c.file = in.String();
  c.name = in.String();
  c.information = in.String();
  c.priority = in.U8();
  c.module = in.String();
  c.com = in.U8();
  c.comClient = in.String();
  return c;
}

TSetupControl ReadControl(BinaryReader& in) {
  TSetupControl c;
  c.kind = in.U8();
  c.variable = in.Field();
  c.subKind = in.U8();
  c.left = in.U32();
  c.top = in.U32();
  c.height = in.U32();
  c.width = in.U32();
  // The stored slot count depends on the kind. Kind 3 stores 5 texts and leaves the sixth empty;
  // unknown kinds store none.
  int texts = StoredControlTextCount(c.kind);
  for (int i = 0; i < texts; ++i) c.texts[i] = in.Field();
  c.script = ReadScriptList(in);
  return c;
}

TSetupDialog ReadDialog(BinaryReader& in) {
  TSetupDialog d;
  d.name = in.Field();
  d.title = in.Field();
  d.height = in.U32();
  d.width = in.U32();
  d.font = ReadFontBlock(in);
  d.kind = in.U8();
  d.style = in.Field();
  d.controls = ReadList<TSetupControl>(in, kMinControl, "control", ReadControl);
  for (auto& script : d.scripts) script = ReadScriptList(in);
  return d;
}

TSetupInstallerFile ReadSetupFileItem(BinaryReader& in) {
  TSetupInstallerFile f;
  f.member = in.U32();
  f.file = ReadSetupFile(in);
  return f;
}

TSetupInstallerFile ReadInstallFileItem(BinaryReader& in) {
  TSetupInstallerFile f;
  f.member = in.U32();
  // Section 12 items store four more U32 values than section 11 items, which is why their minimums
  // are 20 and 4 plus kMinSetupFile.
  f.value1 = in.U32();
  f.value2 = in.U32();
  f.dosDate = in.U32();
  f.size = in.U32();
  f.file = ReadSetupFile(in);
  return f;
}

void ReadInstallFiles(BinaryReader& in, InstallFiles& files) {
  std::uint32_t groups = in.U32();
  files.destination = in.String();
  files.mainDeviceFile = in.String();
  // The group count is read before the two texts but checked after them, against what is left;
  // each group takes at least five empty texts.
  in.CheckCount(groups, 5, "device file group");
  files.groups.clear();
  files.groups.reserve(groups);
  for (std::uint32_t i = 0; i < groups; ++i) {
    TSetupDeviceFileGroup group;
    for (auto& text : group.texts) text = in.String();
    files.groups.push_back(std::move(group));
  }
  files.files = ReadList<TSetupInstallerFile>(in, 20 + kMinSetupFile, "install file", ReadInstallFileItem);
}

TSetupShortcut ReadShortcut(BinaryReader& in) {
  TSetupShortcut s;
  s.name = in.String();
  s.target = in.String();
  s.arguments = in.String();
  s.description = in.String();
  s.showCommand = in.U32();
  s.folder = in.String();
  s.iconFile = in.String();
  s.iconIndex = in.U32();
  s.options = in.U16();
  for (auto& text : s.texts) text = in.String();
  return s;
}

}  // namespace

// Text slots stored per control kind; any kind not listed stores no texts.
int StoredControlTextCount(std::uint8_t kind) {
  switch (kind) {
    case 1:
    case 11: return 3;
    case 2:
    case 8: return 4;
    case 3:
    case 5: return 5;
    case 4:
    case 6:
    case 7: return 6;
    case 9: return 1;
    case 13: return 2;
    default: return 0;
  }
}

FontBlock ReadFontBlock(BinaryReader& in) {
  FontBlock f;
  f.face = in.Field();
  f.size = in.U32();
  f.color = in.U32();
  f.style = in.U8();
  f.charset = in.U8();
  return f;
}

TSetupRegChange ReadRegChange(BinaryReader& in) {
  TSetupRegChange r;
  r.root = in.U8();
  r.key = in.String();
  r.type = in.U32();
  r.valueName = in.String();
  r.data = in.String();
  r.options = in.U16();
  for (auto& text : r.texts) text = in.String();
  return r;
}

TSetupFile ReadSetupFile(BinaryReader& in) {
  TSetupFile f;
  f.name = in.String();
  f.destination = in.String();
  f.kind = in.U8();
  f.optionWord = in.U16();
  f.text1 = in.String();
  for (auto& b : f.optionBytes) b = in.U8();
  f.text2 = in.String();
  f.flag = in.U8();
  for (auto& text : f.texts) text = in.String();
  return f;
}

std::vector<TRapiDeviceRecord> ReadDeviceBuilds(BinaryReader& in) {
  return ReadList<TRapiDeviceRecord>(in, kMinDeviceBuild, "device build", [](BinaryReader& r) {
    TRapiDeviceRecord d;
    d.name = r.String();
    d.excludedPlatforms = r.String();
    d.processorSet = r.U32();
    d.extraProcessorSet = r.U32();
    d.minVersion = r.String();
    d.maxVersion = r.String();
    return d;
  });
}

PackageTrailer ReadTrailer(ByteSource& source) {
  if (source.Size() < kTrailerSize) throw SourceError("the program file is shorter than its trailer");
  std::uint8_t bytes[kTrailerSize];
  // The last 12 bytes are read directly, without a BinaryReader; a short read means the source
  // shrank.
  if (source.ReadAt(source.Size() - kTrailerSize, bytes, kTrailerSize) != kTrailerSize) {
    throw SourceError("the program file ended early");
  }
  auto u32 = [&bytes](int at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  };
  // Header offset, install archive offset and magic, each little-endian at bytes 0, 4 and 8.
  return {u32(0), u32(4), u32(8)};
}

void ReadSectionTable(ByteSource& source, Package& package) {
  BinaryReader in(source);
  in.SetContext("section table");
  in.Seek(package.trailer.headerOffset);
  // All 18 offsets are read here. The flags section is read right after, which is why
  // ReadWholePackage skips it.
  for (auto& offset : package.sections) offset = in.U32();
  ReadSection(source, kSectionFlags, package);
}

void ReadSection(ByteSource& source, int section, Package& package) {
  BinaryReader in(source);
  in.SetContext(SectionContext(section));
  // The install archive has no stored record to read here.
  if (section < 0 || section >= kSectionCount || section == kSectionInstallArchive) {
    in.Fail("is not a section that is read");
  }
  // Seek raises PackageError when a table entry points past the end of the file.
  in.Seek(package.sections[section]);
  switch (section) {
    case kSectionProperties: ReadProperties(in, package.properties); break;
    case kSectionLanguages: ReadLanguages(in, package.languages); break;
    case kSectionAppearance: ReadAppearance(in, package.properties); break;
    case kSectionFlags:
      for (auto& flag : package.flags) flag = in.U8();
      break;
    case kSectionVariables:
      package.variables = ReadList<TSetupVariable>(in, kMinVariable, "variable", ReadVariable);
      break;
    case kSectionBackItems:
      package.backItems = ReadList<TSetupBackItem>(in, kMinBackItem, "background item", ReadBackItem);
      break;
    case kSectionInstallInfo:
      package.install.installSize = in.U32();
      package.install.progressFactor = in.F64();
      package.install.components = ReadList<TInstallerComponent>(in, kMinComponent, "component", ReadComponent);
      package.install.conduits = ReadList<THotSyncConduit>(in, kMinConduit, "conduit", ReadConduit);
      break;
    case kSectionStringList: package.stringList = ReadStringList(in); break;
    case kSectionScripts:
      for (auto& script : package.globalScripts) script = ReadScriptList(in);
      break;
    case kSectionDialogs:
      package.dialogs = ReadList<TSetupDialog>(in, kMinDialog, "dialog", ReadDialog);
      break;
    case kSectionDirectories:
      package.directoryVariables = ReadStringList(in);
      package.createDirectories = ReadStringList(in);
      break;
    case kSectionSetupFiles:
      package.setupFiles = ReadList<TSetupInstallerFile>(in, 4 + kMinSetupFile, "setup file", ReadSetupFileItem);
      break;
    case kSectionInstallFiles: ReadInstallFiles(in, package.installFiles); break;
    case kSectionShortcuts:
      package.shortcuts = ReadList<TSetupShortcut>(in, kMinShortcut, "shortcut", ReadShortcut);
      break;
    case kSectionRegistry:
      package.regChanges = ReadList<TSetupRegChange>(in, kMinRegChange, "registry change", ReadRegChange);
      break;
    case kSectionSetupArchive:
      package.hasSetupArchive = in.U8() == 1;
      package.setupArchiveOffset = in.Position();
      break;
    case kSectionDeviceBuilds: package.deviceBuilds = ReadDeviceBuilds(in); break;
  }
}

Package ReadWholePackage(ByteSource& source) {
  Package package;
  package.trailer = ReadTrailer(source);
  // The magic is checked before any offset from the trailer is used.
  if (package.trailer.magic != kTrailerMagic) throw PackageError("the trailer does not end with the package magic");
  ReadSectionTable(source, package);
  // Each section gets its own reader, so a section that ends early or late does not shift the next
  // one.
  for (int section = 0; section < kSectionCount; ++section) {
    if (section != kSectionInstallArchive && section != kSectionFlags) ReadSection(source, section, package);
  }
  return package;
}

const TSetupMessage& SelectMessages(const LanguageTable& table, std::u16string_view language, unsigned codePage) {
  for (const auto& l : table.languages) {
    // Names are converted from the given code page before the caseless compare.
    if (platform::text::EqualsIgnoreCase(platform::text::AnsiToWide(l.name, codePage), language)) return l.messages;
  }
  // Returns references into the table, so the table must outlive their use. For example, with
  // "Deutsch" and "English" (default) and the query "German", nothing matches and English's set is
  // returned.
  if (table.languages.empty()) return table.single;
  for (const auto& l : table.languages) {
    if (l.isDefault) return l.messages;
  }
  return table.languages.front().messages;
}

}  // namespace setup::package
