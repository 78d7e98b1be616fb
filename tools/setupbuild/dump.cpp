/*
 * Reads the package from an installer, then walks each archive it holds: the setup archive, the
 * install archive (or the first volume file when the installer holds none), and any component's
 * own archive. The walks record every member's DOS date and, when extracting, the path each member
 * was written to. WalkArchive drives the archive reader through its OnBeforeRestore callback,
 * which records the date before it decides whether the member is restored. The results form a
 * DumpExtras keyed by member number, which DescribePackage joins with the package records. Package
 * and source errors become BuildError messages that name the installer.
 */
#include "tools/setupbuild/dump.h"

#include <map>

#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "setup/package/archive.h"
#include "setup/package/binary_reader.h"
#include "setup/package/package.h"
#include "tools/setupbuild/archive_writer.h"
#include "tools/setupbuild/description.h"

namespace setupbuild {

namespace pk = setup::package;
namespace fsys = std::filesystem;

namespace {

// The file-name part of a package file name ("bin\app.exe" -> "app.exe").
std::string FileNamePart(const std::string& name) {
  // Both backslash and slash count as separators. A name without one is returned whole, and a name
  // ending in a separator gives an empty part.
  std::size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Maps from member number to DOS date, and from member number to the extracted file's path.
struct ArchiveWalk {
  std::map<std::uint32_t, std::uint32_t> dates;
  std::map<std::uint32_t, std::string> sources;
};

// Reads one archive: member dates always, member files too when extracting.
ArchiveWalk WalkArchive(pk::ByteSource& source, std::uint64_t start, const fsys::path& sourcePath,
                        const std::vector<pk::TSetupInstallerFile>& entries, const char* folder,
                        const DumpOptions& options, unsigned codePage) {
  ArchiveWalk walk;
  std::map<std::uint32_t, std::string> names;
  for (const auto& entry : entries) names[entry.member] = FileNamePart(entry.file.name);

  // The file system is optional only so that it can be built with either root in the branch below.
  std::optional<platform::fs::FileSystem> files;
  if (options.extractTo) {
    fsys::create_directories(*options.extractTo);
    files.emplace(*options.extractTo, platform::fs::Flavor::Desktop);
  } else {
    // The reader still needs a file system to be constructed, even though no member is allowed
    // through.
    files.emplace(fsys::temp_directory_path(), platform::fs::Flavor::Desktop);  // nothing is written
  }
  pk::TSetupQLNZip zip(*files);
  // Called once for each member before it is restored. The date is recorded first, so it is kept
  // even when extraction is off.
  zip.OnBeforeRestore = [&](std::uint32_t member, std::u16string& destination, bool& allow, std::uint32_t dosDate) {
    walk.dates[member] = dosDate;
    allow = options.extractTo.has_value();
    if (!allow) return;
    // A member with no package entry gets an empty name here.
    std::string name = names.count(member) ? names[member] : std::string();
    // An empty name, or one CleanName rejects for the desktop flavor, is replaced by "member".
    if (name.empty() || !platform::fs::CleanName(platform::text::AnsiToWide(name, codePage), platform::fs::Flavor::Desktop)) {
      name = "member";
    }
    std::u16string wideName = platform::text::AnsiToWide(name, codePage);
    // Putting the member number in the path keeps members with the same file name apart. The host
    // path below is built the same way under extractTo.
    destination = u"C:\\" + platform::text::AsciiToWide(folder) + u"\\" +
                  platform::text::AsciiToWide(std::to_string(member)) + u"\\" + wideName;
    fsys::path host = *options.extractTo / folder / std::to_string(member) / platform::text::WideToUtf8(wideName);
    // Paths are made relative to sourceBase, which main sets to the folder of the output
    // description, so the sources stay valid next to the written JSON.
    if (options.sourceBase) host = fsys::relative(fsys::absolute(host), *options.sourceBase);
    walk.sources[member] = host.string();
  };
  // Declines every request for a further volume.
  zip.OnNeedVolume = [](std::uint32_t, fsys::path&, bool& proceed) { proceed = false; };
  bool ok = false;
  try {
    ok = zip.Restore(source, start, sourcePath, u"C:\\");
  } catch (const pk::ArchiveFormatError& e) {
    throw BuildError(std::string("the ") + folder + " archive is damaged: " + e.what());
  }
  if (!ok) throw BuildError(std::string("the ") + folder + " archive is damaged or a volume is missing");
  return walk;
}

}  // namespace

Json DumpInstaller(const fsys::path& installer, const DumpOptions& options) {
  try {
    pk::FileSource source(installer);
    pk::Package package = pk::ReadWholePackage(source);
    DumpExtras extras;
    // The setup archive is walked only when the package says it has one.
    if (package.hasSetupArchive) {
      ArchiveWalk walk = WalkArchive(source, package.setupArchiveOffset, installer, package.setupFiles, "setup", options,
                                     options.codePage);
      extras.setupDates = std::move(walk.dates);
      extras.setupSources = std::move(walk.sources);
    }
    ArchiveWalk install;
    // An offset of 0 means the install archive is not in the installer. It is then read from the
    // start of the file that VolumePath gives for volume 1.
    if (package.trailer.installArchiveOffset != 0) {
      install = WalkArchive(source, package.trailer.installArchiveOffset, installer, package.installFiles.files,
                            "install", options, options.codePage);
    } else {
      fsys::path first = VolumePath(installer, 1);
      pk::FileSource volume(first);
      install = WalkArchive(volume, 0, first, package.installFiles.files, "install", options, options.codePage);
    }
    // Only sources are kept from the install walk. Install dates come from each record's dosDate
    // in DescribePackage.
    extras.installSources = std::move(install.sources);
    // A component with an archive of its own holds its install files there, not in the
    // install archive; the member numbers are the package's, so the maps join.
    for (const auto& component : package.install.components) {
      // A component with offset 0 has no archive of its own. The others are walked with all
      // install entries so that their members get names.
      if (component.archiveOffset == 0) continue;
      ArchiveWalk own = WalkArchive(source, component.archiveOffset, installer, package.installFiles.files,
                                    "install", options, options.codePage);
      // std::map insert does not overwrite, so a member already recorded keeps its first source.
      extras.installSources.insert(own.sources.begin(), own.sources.end());
    }
    return DescribePackage(package, extras, options.codePage);
  } catch (const pk::PackageError& e) {
    throw BuildError(installer.string() + ": corrupted package: " + e.what());
  } catch (const pk::SourceError& e) {
    throw BuildError(installer.string() + ": " + e.what());
  }
}

}  // namespace setupbuild
