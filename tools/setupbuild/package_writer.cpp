/*
 * Turns a package's records into the format's bytes and assembles the installer file. ByteWriter
 * appends little-endian integers, NUL-terminated texts, scrambled script texts and count-prefixed
 * lists to a string. The Write* helpers and SectionBytes use it to lay out each table section in a
 * fixed field order. WriteInstaller renders the table sections before creating any output, then
 * writes the following to an OutputFile in order: the optional setup program, the per-component
 * archives, a zeroed section table, the sections, the setup archive, the install archive (inline
 * or in numbered volume files), the device-builds section and a trailer. Last, it patches the
 * table with the offsets it collected along the way, and every offset goes through Offset32.
 */
#include "tools/setupbuild/package_writer.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace setupbuild {

namespace pk = setup::package;

namespace {

// Little-endian fields into a byte string.
class ByteWriter {
 public:
  // U16 and U32 are built from U8 low byte first, so U32(0x12345678) appends the bytes 78 56 34
  // 12.
  void U8(std::uint8_t v) { bytes_ += static_cast<char>(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void F64(double v) {
    // memcpy moves the double's bit pattern into an integer without breaking aliasing rules; the
    // eight bytes then go out low byte first like the other fields.
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) U8(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  void String(const std::string& text) {
    // Texts end at their NUL terminator, so an embedded NUL would cut the text short on reading
    // and shift every later field.
    if (text.find('\0') != std::string::npos) throw BuildError("a text holds a NUL byte");
    bytes_ += text;
    bytes_ += '\0';
  }
  void ScriptText(const std::string& text) {
    // Script texts carry a u32 length instead of a terminator; the length written is the size of
    // the text before Scramble is applied.
    U32(static_cast<std::uint32_t>(text.size()));
    bytes_ += pk::Scramble(text);
  }
  template <typename T, typename F>
  void List(const std::vector<T>& items, F write) {
    // Every list is a u32 element count followed by the elements in vector order, each written by
    // the callback.
    U32(static_cast<std::uint32_t>(items.size()));
    for (const auto& item : items) write(item);
  }
  // Returns a mutable reference so SectionBytes can move the buffer out rather than copy it.
  std::string& Bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// The order of these writes is the format's field order; swapping two writes here or in any helper
// below shifts every later field for a reader.
void WriteFont(ByteWriter& w, const pk::FontBlock& f) {
  w.String(f.face);
  w.U32(f.size);
  w.U32(f.color);
  w.U8(f.style);
  w.U8(f.charset);
}

void WriteRegChange(ByteWriter& w, const pk::TSetupRegChange& r) {
  w.U8(r.root);
  w.String(r.key);
  w.U32(r.type);
  w.String(r.valueName);
  w.String(r.data);
  w.U16(r.options);
  // The texts carry no count before them, so a reader knows how many to read from the record type,
  // not from the bytes.
  for (const auto& t : r.texts) w.String(t);
}

void WriteSetupFile(ByteWriter& w, const pk::TSetupFile& f) {
  w.String(f.name);
  w.String(f.destination);
  w.U8(f.kind);
  w.U16(f.optionWord);
  w.String(f.text1);
  // Like texts, optionBytes are written one byte each with no count, so their number is fixed by
  // the record type.
  for (auto b : f.optionBytes) w.U8(b);
  w.String(f.text2);
  w.U8(f.flag);
  for (const auto& t : f.texts) w.String(t);
}

void WriteScript(ByteWriter& w, const pk::ScriptList& list) {
  w.List(list, [&w](const pk::ScriptCommand& c) {
    w.U32(c.op);
    // Only the first StoredArgumentCount(op) arguments are written, and each is length-prefixed
    // and scrambled. Arguments past that count are dropped, so a reader must use the same per-op
    // count to find where the condition and the next command begin.
    for (int i = 0; i < pk::StoredArgumentCount(c.op); ++i) w.ScriptText(c.args[i]);
    w.ScriptText(c.condition);
  });
}

void WriteMessages(ByteWriter& w, const pk::TSetupMessage& messages) {
  // Messages are written with no count; their number comes from the TSetupMessage type.
  for (const auto& m : messages) w.String(m);
}

void WriteStrings(ByteWriter& w, const std::vector<std::string>& list) {
  w.List(list, [&w](const std::string& s) { w.String(s); });
}

// Writes to a file through a buffer; the section table is patched once all offsets are known.
class OutputFile : public ArchiveSink {
 public:
  // The file is opened at construction. The first path ever opened is kept in first_, and
  // StartVolume names each later volume from it.
  explicit OutputFile(const std::filesystem::path& path) : path_(path) { Open(path); }
  ~OutputFile() override {
    if (file_) std::fclose(file_);
  }

  void Write(const void* data, std::size_t size) override {
    // A zero-size write skips fwrite, so an empty section never fails here; position_ counts bytes
    // in the current volume only.
    if (size && std::fwrite(data, 1, size, file_) != size) throw BuildError("cannot write " + path_.string());
    position_ += size;
  }
  std::uint64_t VolumePosition() const override { return position_; }
  void StartVolume(std::uint32_t number) override {
    // Close runs first and throws if the old volume could not be flushed; Open then resets
    // position_ to 0 for the new volume.
    Close();
    path_ = VolumePath(first_, number);
    Open(path_);
  }
  std::uint64_t Position() const { return position_; }
  void PatchAt(std::uint64_t offset, const std::string& bytes) {
    // The flush pushes buffered bytes to the file before seeking back, so the patch lands on data
    // that is already written. The seek to the end afterwards lets later writes append again, and
    // position_ stays as it was because the patch only overwrites existing bytes.
    if (std::fflush(file_) != 0 || std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
      throw BuildError("cannot write " + path_.string());
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fseek(file_, 0, SEEK_END) != 0) {
      throw BuildError("cannot write " + path_.string());
    }
  }
  void Close() {
    if (!file_) return;
    bool ok = std::fclose(file_) == 0;
    // file_ is cleared before the throw, so the destructor does not call fclose a second time on
    // the same handle.
    file_ = nullptr;
    if (!ok) throw BuildError("cannot write " + path_.string());
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  void Open(const std::filesystem::path& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) throw BuildError("cannot create " + path.string());
    // A 1 MiB fully buffered stream keeps the many small field writes from each becoming a system
    // call.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    position_ = 0;
    // Only the first opened path is recorded; later volume files never replace it.
    if (first_.empty()) first_ = path;
  }

  std::filesystem::path path_;
  std::filesystem::path first_;
  std::FILE* file_ = nullptr;
  std::uint64_t position_ = 0;
};

std::uint32_t Offset32(std::uint64_t offset) {
  // The bound is inclusive: 0xFFFFFFFF still fits, while 0x100000000 throws.
  if (offset > 0xFFFFFFFFull) throw BuildError("the package passes 4 GiB; offsets cannot reach past that");
  return static_cast<std::uint32_t>(offset);
}

}  // namespace

// Builds one table section in a fresh ByteWriter. Section numbers without a table form, including
// the two archive sections, reach the default case and throw.
std::string SectionBytes(const pk::Package& p, int section) {
  ByteWriter w;
  const auto& props = p.properties;
  switch (section) {
    case pk::kSectionProperties:
      w.U8(props.firstByte);
      w.String(props.softwareName);
      w.String(props.companyName);
      w.String(props.installDir);
      w.String(props.programGroup);
      w.String(props.description);
      for (const auto& preset : props.setupTypes) w.String(preset);
      w.U8(props.requirements.screenSize);
      w.U32(props.requirements.colorDepth);
      w.U32(props.requirements.memory);
      // The first two version records store only a version; the last two also store a u16 service
      // pack.
      w.U32(props.versions[0].version);
      w.U32(props.versions[1].version);
      w.U32(props.versions[2].version);
      w.U16(props.versions[2].servicePack);
      w.U32(props.versions[3].version);
      w.U16(props.versions[3].servicePack);
      w.String(props.uninstallName);
      w.String(props.versionText);
      w.String(props.contact);
      w.String(props.aboutUrl);
      w.String(props.helpUrl);
      w.String(props.updateUrl);
      break;
    case pk::kSectionLanguages:
      // The language count always comes first. When it is zero, the single message set follows
      // with no name, id or default flag, and no language records come after it.
      w.U32(static_cast<std::uint32_t>(p.languages.languages.size()));
      if (p.languages.languages.empty()) WriteMessages(w, p.languages.single);
      for (const auto& l : p.languages.languages) {
        w.String(l.name);
        w.U32(l.id);
        w.U8(l.isDefault);
        WriteMessages(w, l.messages);
      }
      break;
    case pk::kSectionAppearance:
      w.String(props.backgroundImage);
      w.String(props.windowTitle);
      w.String(props.appearanceText);
      w.U8(props.backgroundStyle);
      w.U32(props.color);
      w.U32(props.gradientColor);
      w.U8(props.windowMode);
      w.U8(props.appearanceOption);
      w.String(props.splashBitmap);
      WriteFont(w, props.font);
      w.String(props.appearanceText2);
      break;
    case pk::kSectionFlags:
      // Flags are one byte each with no count, so a reader takes their number from the Package
      // type.
      for (auto flag : p.flags) w.U8(flag);
      break;
    case pk::kSectionVariables:
      w.List(p.variables, [&w](const pk::TSetupVariable& v) {
        w.String(v.name);
        WriteRegChange(w, v.source);
        w.U8(v.removeTrailingBackslash);
      });
      break;
    case pk::kSectionBackItems:
      w.List(p.backItems, [&w](const pk::TSetupBackItem& item) {
        w.U8(item.kind);
        w.U8(item.option1);
        w.U8(item.option2);
        w.String(item.text);
        // The font block is present only for items of kind 0, so a reader must check kind before
        // reading on.
        if (item.kind == 0) WriteFont(w, item.font);
        w.U32(item.value);
        w.U8(item.flag);
      });
      break;
    case pk::kSectionInstallInfo:
      w.U32(p.install.installSize);
      w.F64(p.install.progressFactor);
      w.List(p.install.components, [&w](const pk::TInstallerComponent& c) {
        w.String(c.name);
        w.String(c.description);
        w.String(c.text);
        w.U32(c.value1);
        w.U32(c.value2);
        // WriteInstaller renders this section a second time after the component archives are
        // written, so this field then holds each archive's real offset in the file.
        w.U32(c.archiveOffset);
      });
      w.List(p.install.conduits, [&w](const pk::THotSyncConduit& c) {
        w.String(c.creator);
        w.U8(c.component);
        w.String(c.conduit);
        w.String(c.directory);
        w.String(c.remoteDatabase);
        w.String(c.file);
        w.String(c.name);
        w.String(c.information);
        w.U8(c.priority);
        w.String(c.module);
        w.U8(c.com);
        w.String(c.comClient);
      });
      break;
    case pk::kSectionStringList: WriteStrings(w, p.stringList); break;
    case pk::kSectionScripts:
      // Each global script is its own count-prefixed list, and no count of scripts comes before
      // them.
      for (const auto& script : p.globalScripts) WriteScript(w, script);
      break;
    case pk::kSectionDialogs:
      w.List(p.dialogs, [&w](const pk::TSetupDialog& d) {
        w.String(d.name);
        w.String(d.title);
        w.U32(d.height);
        w.U32(d.width);
        WriteFont(w, d.font);
        w.U8(d.kind);
        w.String(d.style);
        w.List(d.controls, [&w](const pk::TSetupControl& c) {
          w.U8(c.kind);
          w.String(c.variable);
          w.U8(c.subKind);
          w.U32(c.left);
          w.U32(c.top);
          w.U32(c.height);
          w.U32(c.width);
          // The number of control texts written depends on the control kind; texts past that count
          // are not written.
          for (int i = 0; i < pk::StoredControlTextCount(c.kind); ++i) w.String(c.texts[i]);
          WriteScript(w, c.script);
        });
        for (const auto& script : d.scripts) WriteScript(w, script);
      });
      break;
    case pk::kSectionDirectories:
      WriteStrings(w, p.directoryVariables);
      WriteStrings(w, p.createDirectories);
      break;
    case pk::kSectionSetupFiles:
      w.List(p.setupFiles, [&w](const pk::TSetupInstallerFile& f) {
        w.U32(f.member);
        WriteSetupFile(w, f.file);
      });
      break;
    case pk::kSectionInstallFiles:
      // The group count is written before destination and mainDeviceFile, while the group texts
      // come after those two. Each group's texts carry no count of their own.
      w.U32(static_cast<std::uint32_t>(p.installFiles.groups.size()));
      w.String(p.installFiles.destination);
      w.String(p.installFiles.mainDeviceFile);
      for (const auto& g : p.installFiles.groups) {
        for (const auto& t : g.texts) w.String(t);
      }
      w.List(p.installFiles.files, [&w](const pk::TSetupInstallerFile& f) {
        w.U32(f.member);
        w.U32(f.value1);
        w.U32(f.value2);
        w.U32(f.dosDate);
        w.U32(f.size);
        WriteSetupFile(w, f.file);
      });
      break;
    case pk::kSectionShortcuts:
      w.List(p.shortcuts, [&w](const pk::TSetupShortcut& s) {
        w.String(s.name);
        w.String(s.target);
        w.String(s.arguments);
        w.String(s.description);
        w.U32(s.showCommand);
        w.String(s.folder);
        w.String(s.iconFile);
        w.U32(s.iconIndex);
        w.U16(s.options);
        for (const auto& t : s.texts) w.String(t);
      });
      break;
    case pk::kSectionRegistry: w.List(p.regChanges, [&w](const pk::TSetupRegChange& r) { WriteRegChange(w, r); }); break;
    case pk::kSectionDeviceBuilds:
      w.List(p.deviceBuilds, [&w](const pk::TRapiDeviceRecord& d) {
        w.String(d.name);
        w.String(d.excludedPlatforms);
        w.U32(d.processorSet);
        w.U32(d.extraProcessorSet);
        w.String(d.minVersion);
        w.String(d.maxVersion);
      });
      break;
    // The setup and install archive sections have no table form; WriteInstaller never asks for
    // them.
    default: throw BuildError("section " + std::to_string(section) + " has no table form");
  }
  // Moving out of the writer's buffer hands the string over without a copy.
  return std::move(w.Bytes());
}

void WriteInstaller(const BuildInput& input, const BuildOptions& options, const std::filesystem::path& output) {
  // Everything that can fail on the description is checked before the output is created.
  std::array<std::string, pk::kSectionCount> sections;
  for (int s = 0; s < pk::kSectionCount; ++s) {
    // Rendering every table section up front means a text holding a NUL, for example, throws
    // before OutputFile creates or truncates the output path.
    if (s != pk::kSectionSetupArchive && s != pk::kSectionInstallArchive) sections[s] = SectionBytes(input.package, s);
  }

  OutputFile out(output);
  if (!options.packageOnly) {
    std::ifstream stub(options.stub, std::ios::binary);
    if (!stub) throw BuildError("cannot read the setup program " + options.stub.string());
    std::vector<char> buffer(1 << 20);
    // The loop also writes the final short read, because gcount holds the bytes read before end of
    // file; a read of zero bytes writes nothing.
    while (stub) {
      stub.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      out.Write(buffer.data(), static_cast<std::size_t>(stub.gcount()));
    }
    // End of file sets eof and fail, but bad only on a real read error, so the normal end of the
    // loop is not reported as a failure.
    if (stub.bad()) throw BuildError("cannot read the setup program " + options.stub.string());
  }

  // Components with an archive offset get an archive of their own holding the install files
  // of that component; they lie between the setup program and the section table, so their
  // true offsets are known when section 6 is written.
  pk::Package package = input.package;
  std::vector<ArchiveMember> mainMembers;
  // There is one member list per component; an owner index equal to ownMembers.size() means the
  // member goes to the main install archive.
  std::vector<std::vector<ArchiveMember>> ownMembers(package.install.components.size());
  auto lower = [](std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
  };
  // A member's component is the lowercased third text of the install file whose member index
  // matches; if several files match, the last one wins. The owner is then the last component whose
  // name matches without regard to case and whose archiveOffset is nonzero. For example, a file
  // with component "Extra" lands in the own archive of component "extra" when its archiveOffset is
  // 1; members with no matching component go to mainMembers.
  for (const ArchiveMember& member : input.installMembers) {
    std::string component;
    for (const auto& f : package.installFiles.files) {
      if (f.member == member.index) component = lower(f.file.texts[2]);
    }
    std::size_t owner = ownMembers.size();
    for (std::size_t c = 0; c < package.install.components.size() && !component.empty(); ++c) {
      const auto& candidate = package.install.components[c];
      if (candidate.archiveOffset != 0 && lower(candidate.name) == component) owner = c;
    }
    if (owner < ownMembers.size()) ownMembers[owner].push_back(member);
    else mainMembers.push_back(member);
  }
  ArchiveOptions ownArchive = options.archive;
  // Component archives stay inside the installer file, so volume splitting is switched off for
  // them.
  ownArchive.volumeSize = 0;
  for (std::size_t c = 0; c < package.install.components.size(); ++c) {
    if (package.install.components[c].archiveOffset == 0) continue;
    package.install.components[c].archiveOffset = Offset32(out.Position());
    WriteArchive(out, ownMembers[c], ownArchive);
  }
  // Rendered again from the copy so the InstallInfo section carries the real archive offsets; the
  // first rendering served only to catch errors early.
  sections[pk::kSectionInstallInfo] = SectionBytes(package, pk::kSectionInstallInfo);

  std::array<std::uint32_t, pk::kSectionCount> offsets{};
  const std::uint64_t headerOffset = out.Position();
  // Reserves four zero bytes for each section's offset; PatchAt fills them in once every position
  // is known.
  out.Write(std::string(4 * pk::kSectionCount, '\0').data(), 4 * pk::kSectionCount);
  // Each section numbered up to kSectionRegistry is written back to back in number order. The
  // archive and device-build offsets are set separately below.
  for (int s = 0; s <= pk::kSectionRegistry; ++s) {
    offsets[s] = Offset32(out.Position());
    out.Write(sections[s].data(), sections[s].size());
  }

  offsets[pk::kSectionSetupArchive] = Offset32(out.Position());
  // One byte tells a reader whether a setup archive follows: 0 when setupMembers is empty,
  // otherwise 1 followed by the archive.
  const std::uint8_t presence = input.setupMembers.empty() ? 0 : 1;
  out.Write(&presence, 1);
  ArchiveOptions setupArchive = options.archive;
  // The setup archive is always written inline, even when the install archive is split into
  // volumes.
  setupArchive.volumeSize = 0;
  if (presence) WriteArchive(out, input.setupMembers, setupArchive);

  // installOffset stays 0 when the install archive goes to volume files, and that 0 goes into both
  // the table and the trailer.
  std::uint32_t installOffset = 0;
  if (options.archive.volumeSize == 0) {
    installOffset = Offset32(out.Position());
    WriteArchive(out, mainMembers, options.archive);
  } else {
    // The first volume is written beside the output through its own OutputFile; StartVolume names
    // each further volume from this first path.
    OutputFile volumes(VolumePath(output, 1));
    WriteArchive(volumes, mainMembers, options.archive);
    // The explicit Close makes a failed final flush throw; the destructor would discard that
    // error.
    volumes.Close();
  }
  offsets[pk::kSectionInstallArchive] = installOffset;

  offsets[pk::kSectionDeviceBuilds] = Offset32(out.Position());
  out.Write(sections[pk::kSectionDeviceBuilds].data(), sections[pk::kSectionDeviceBuilds].size());

  // The trailer holds the section table's offset, the install archive's offset and the format's
  // magic number, as three little-endian u32 values at the very end.
  ByteWriter trailer;
  trailer.U32(Offset32(headerOffset));
  trailer.U32(installOffset);
  trailer.U32(pk::kTrailerMagic);
  out.Write(trailer.Bytes().data(), trailer.Bytes().size());
  // The return value is thrown away; the call only checks that the finished file, trailer
  // included, still fits in 4 GiB.
  Offset32(out.Position());

  ByteWriter table;
  for (auto offset : offsets) table.U32(offset);
  // The table gets one u32 per section in section number order, written over the zeros reserved at
  // headerOffset.
  out.PatchAt(headerOffset, table.Bytes());
  // Closing before chmod makes a write error throw while the file is still incomplete.
  out.Close();
  // A bare package is data only, so only an installer that starts with the setup program gets
  // execute permission.
  if (!options.packageOnly) ::chmod(output.c_str(), 0755);
}

}  // namespace setupbuild
