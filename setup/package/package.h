#pragma once
// The package appended to the setup program: its trailer, section table and the records of
// every section, read into plain tables.
//
// Texts are kept as the bytes the package stores (8-bit text in the desktop's ANSI code
// page); the engine converts them where it uses them. Texts that the program keeps in fixed
// 1000-character fields (script texts, dialog and control texts, font names) are cut as
// such a field cuts them: at a NUL and after 999 bytes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "setup/package/binary_reader.h"
#include "setup/package/script.h"

namespace setup::package {

inline constexpr std::uint32_t kTrailerMagic = 0x004E4C66;  // "fLN" and a NUL
inline constexpr std::size_t kTrailerSize = 12;
inline constexpr int kSectionCount = 18;
inline constexpr int kMessageCount = 69;
inline constexpr int kFlagCount = 7;

// The last 12 bytes of the program file.
struct PackageTrailer {
  std::uint32_t headerOffset = 0;          // the section table
  std::uint32_t installArchiveOffset = 0;  // 0: the install archive lies in ".001" files beside the program
  std::uint32_t magic = 0;
  bool operator==(const PackageTrailer&) const = default;
};

// Font block: here and in dialog records.
struct FontBlock {
  std::string face;  // fixed field
  std::uint32_t size = 0;
  std::uint32_t color = 0;
  std::uint8_t style = 0;  // 1 bold, 2 italic, 4 underline, 8 strike-out
  std::uint8_t charset = 0;
  bool operator==(const FontBlock&) const = default;
};

// A packed Windows version (major << 24 | minor << 16 | build) and a service pack.
struct VersionField {
  std::uint32_t version = 0;
  std::uint16_t servicePack = 0;
  bool operator==(const VersionField&) const = default;
};

struct TSetupMinimumRequeriments {
  std::uint8_t screenSize = 0;   // 1 640x480 .. 5 1024x768; 0: no check
  std::uint32_t colorDepth = 0;  // bits per pixel
  std::uint32_t memory = 0;      // units of 1,000,000 bytes
  bool operator==(const TSetupMinimumRequeriments&) const = default;
};

// Product properties: section 0 and the window appearance of section 2.
struct TSetupProperties {
  // section 0
  std::uint8_t firstByte = 0;  // not interpreted
  std::string softwareName;
  std::string companyName;
  std::string installDir;    // default %InstallDir%, with variables
  std::string programGroup;  // default %ProgramGroup%, with variables
  std::string description;
  std::array<std::string, 3> setupTypes;  // component selection presets 0, 1, 2
  TSetupMinimumRequeriments requirements;
  // The first two take no part in any check; the third and fourth bound the Windows version.
  std::array<VersionField, 4> versions;
  std::string uninstallName;
  std::string versionText;
  std::string contact;
  std::string aboutUrl;
  std::string helpUrl;
  std::string updateUrl;
  // section 2
  std::string backgroundImage;
  std::string windowTitle;
  std::string appearanceText;
  std::uint8_t backgroundStyle = 0;
  std::uint32_t color = 0;          // COLORREF
  std::uint32_t gradientColor = 0;  // a second colour: the background is a gradient when it differs
  std::uint8_t windowMode = 0;      // background window: 0 maximized, 1 whole screen, else smaller
  std::uint8_t appearanceOption = 0;
  std::string splashBitmap;  // a setup file; empty: no splash
  FontBlock font;
  std::string appearanceText2;
  bool operator==(const TSetupProperties&) const = default;
};

using TSetupMessage = std::array<std::string, kMessageCount>;

struct TSetupLanguage {
  std::string name;
  std::uint32_t id = 0;
  std::uint8_t isDefault = 0;
  TSetupMessage messages;
  bool operator==(const TSetupLanguage&) const = default;
};

// Section 1: languages with their messages, or (no language) one message set of id -1.
struct LanguageTable {
  std::vector<TSetupLanguage> languages;
  TSetupMessage single;  // used when languages is empty
  bool operator==(const LanguageTable&) const = default;
};

using PackageFlags = std::array<std::uint8_t, kFlagCount>;

// A registry change; also the registry source of a user variable.
struct TSetupRegChange {
  std::uint8_t root = 0;  // 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE
  std::string key;
  std::uint32_t type = 0;
  std::string valueName;
  std::string data;  // for a variable: the default value, with variables
  std::uint16_t options = 0;
  std::array<std::string, 4> texts;  // the last two: component and condition
  bool operator==(const TSetupRegChange&) const = default;
};

// Section 4.
struct TSetupVariable {
  std::string name;  // with its percent signs
  TSetupRegChange source;
  std::uint8_t removeTrailingBackslash = 0;
  bool operator==(const TSetupVariable&) const = default;
};

// Section 5.
struct TSetupBackItem {
  std::uint8_t kind = 0;  // 0 text, anything else an image
  std::uint8_t option1 = 0;
  std::uint8_t option2 = 0;
  std::string text;  // the text, or the picture file name of an image
  FontBlock font;    // text items only
  std::uint32_t value = 0;
  std::uint8_t flag = 0;
  bool operator==(const TSetupBackItem&) const = default;
};

struct TInstallerComponent {
  std::string name;
  std::string description;
  std::string text;
  std::uint32_t value1 = 0;
  std::uint32_t value2 = 0;
  std::uint32_t archiveOffset = 0;  // > 0: the component's own archive starts there
  bool operator==(const TInstallerComponent&) const = default;
};

struct THotSyncConduit {
  std::string creator;
  std::uint8_t component = 0;
  std::string conduit;
  std::string directory;
  std::string remoteDatabase;
  std::string file;
  std::string name;
  std::string information;
  std::uint8_t priority = 0;
  std::string module;
  std::uint8_t com = 0;
  std::string comClient;
  bool operator==(const THotSyncConduit&) const = default;
};

// Section 6.
struct InstallInfo {
  std::uint32_t installSize = 0;
  double progressFactor = 0;
  std::vector<TInstallerComponent> components;
  std::vector<THotSyncConduit> conduits;
  bool operator==(const InstallInfo&) const = default;
};

// A control record of a dialog.
struct TSetupControl {
  std::uint8_t kind = 0;
  std::string variable;  // fixed field
  std::uint8_t subKind = 0;
  std::uint32_t left = 0, top = 0, height = 0, width = 0;
  std::array<std::string, 6> texts;  // slots 1..6; fixed fields; slots not stored stay empty
  ScriptList script;
  bool operator==(const TSetupControl&) const = default;
};

// How many text slots the stored record of a control kind carries.
int StoredControlTextCount(std::uint8_t kind);

// Section 9.
struct TSetupDialog {
  std::string name;   // fixed field
  std::string title;  // fixed field
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  FontBlock font;
  std::uint8_t kind = 0;  // 0 page, 2 style page
  std::string style;      // fixed field
  std::vector<TSetupControl> controls;
  std::array<ScriptList, 4> scripts;  // entering, built, shown, leaving
  bool operator==(const TSetupDialog&) const = default;
};

struct TSetupFile {
  std::string name;
  std::string destination;  // with variables
  std::uint8_t kind = 0;
  std::uint16_t optionWord = 0;
  std::string text1;
  std::array<std::uint8_t, 6> optionBytes{};
  std::string text2;
  std::uint8_t flag = 0;
  std::array<std::string, 4> texts;  // the last two: component and condition
  bool operator==(const TSetupFile&) const = default;
};

struct TSetupInstallerFile {
  std::uint32_t member = 0;  // archive member index
  std::uint32_t value1 = 0;  // section 12 only
  std::uint32_t value2 = 0;  // section 12 only
  std::uint32_t dosDate = 0;  // section 12 only
  std::uint32_t size = 0;     // section 12 only: uncompressed size
  TSetupFile file;
  bool operator==(const TSetupInstallerFile&) const = default;
};

struct TSetupDeviceFileGroup {
  std::array<std::string, 5> texts;  // name, description, destination, cabinet files, build
  bool operator==(const TSetupDeviceFileGroup&) const = default;
};

// Section 12.
struct InstallFiles {
  std::string destination;
  std::string mainDeviceFile;
  std::vector<TSetupDeviceFileGroup> groups;
  std::vector<TSetupInstallerFile> files;
  bool operator==(const InstallFiles&) const = default;
};

// Section 13.
struct TSetupShortcut {
  std::string name;
  std::string target;
  std::string arguments;
  std::string description;
  std::uint32_t showCommand = 0;
  std::string folder;
  std::string iconFile;
  std::uint32_t iconIndex = 0;
  std::uint16_t options = 0;
  std::array<std::string, 4> texts;  // the last two: component and condition
  bool operator==(const TSetupShortcut&) const = default;
};

// Section 17, as stored: one device build (cabinet) with its version range as texts.
struct TRapiDeviceRecord {
  std::string name;
  std::string excludedPlatforms;
  std::uint32_t processorSet = 0;  // the 16-bit set in the low half
  std::uint32_t extraProcessorSet = 0;
  std::string minVersion;  // "major.minor"
  std::string maxVersion;
  bool operator==(const TRapiDeviceRecord&) const = default;
};

// Everything a package holds, section by section.
struct Package {
  PackageTrailer trailer;
  std::array<std::uint32_t, kSectionCount> sections{};
  TSetupProperties properties;                  // sections 0 and 2
  LanguageTable languages;                      // section 1
  PackageFlags flags{};                         // section 3
  std::vector<TSetupVariable> variables;        // section 4
  std::vector<TSetupBackItem> backItems;        // section 5
  InstallInfo install;                          // section 6
  std::vector<std::string> stringList;          // section 7
  std::array<ScriptList, 7> globalScripts;      // section 8
  std::vector<TSetupDialog> dialogs;            // section 9
  std::vector<std::string> directoryVariables;  // section 10, first list
  std::vector<std::string> createDirectories;   // section 10, second list
  std::vector<TSetupInstallerFile> setupFiles;  // section 11
  InstallFiles installFiles;                    // section 12
  std::vector<TSetupShortcut> shortcuts;        // section 13
  std::vector<TSetupRegChange> regChanges;      // section 14
  bool hasSetupArchive = false;                 // section 15: presence byte
  std::uint64_t setupArchiveOffset = 0;         // where the SetupFilesArchive starts
  std::vector<TRapiDeviceRecord> deviceBuilds;  // section 17
};

// Section numbers.
enum Section : int {
  kSectionProperties = 0,
  kSectionLanguages = 1,
  kSectionAppearance = 2,
  kSectionFlags = 3,
  kSectionVariables = 4,
  kSectionBackItems = 5,
  kSectionInstallInfo = 6,
  kSectionStringList = 7,
  kSectionScripts = 8,
  kSectionDialogs = 9,
  kSectionDirectories = 10,
  kSectionSetupFiles = 11,
  kSectionInstallFiles = 12,
  kSectionShortcuts = 13,
  kSectionRegistry = 14,
  kSectionSetupArchive = 15,
  kSectionInstallArchive = 16,
  kSectionDeviceBuilds = 17,
};

// Reads the trailer from the last 12 bytes. A source shorter than that is SourceError (the
// program file is not what it should be); the magic is not checked here.
PackageTrailer ReadTrailer(ByteSource& source);

// Reads the section table at the trailer's header offset and the PackageFlags.
void ReadSectionTable(ByteSource& source, Package& package);

// Reads one section (0..15 or 17) into the package; 16 (the install archive) is not read.
void ReadSection(ByteSource& source, int section, Package& package);

// Reads the trailer, checks its magic (PackageError when wrong), the table and every section.
Package ReadWholePackage(ByteSource& source);

// Reads a device-build list in its stream form (also written into the uninstall data).
std::vector<TRapiDeviceRecord> ReadDeviceBuilds(BinaryReader& in);

// Stored forms shared by several sections.
FontBlock ReadFontBlock(BinaryReader& in);
TSetupRegChange ReadRegChange(BinaryReader& in);
TSetupFile ReadSetupFile(BinaryReader& in);

// The message set that a language name selects: the first language whose name equals it
// without regard to case (names compared as UTF-16 in the code page); else the single set
// when there is no language; else the first default language; else the first language.
const TSetupMessage& SelectMessages(const LanguageTable& table, std::u16string_view language, unsigned codePage);

}  // namespace setup::package
