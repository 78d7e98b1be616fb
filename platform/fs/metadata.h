#pragma once
// What the host's file system does not keep for a file: its hidden, system and archive
// attributes (and read-only for folders: a file's read-only attribute is its host write
// permission), and a creation time set by a program.
//
// They live in user extended attributes of the file (`user.cesuite.attributes`,
// `user.cesuite.created`, decimal text). Where the host refuses extended attributes, or when
// asked to, they live in a sidecar file of the folder instead: `.cesuite:attributes`, one
// line per name, "name<TAB>attributes<TAB>created" with "-" for a missing value. A colon
// cannot be in a Windows name, so no program can ever open or list the sidecar.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/fs/filetime.h"
#include "platform/fs/result.h"

namespace platform::fs {

// Where attributes are kept: Auto uses extended attributes and falls back to sidecar files
// where the host refuses them; Sidecar always uses sidecar files.
enum class AttributeStore { Auto, Sidecar };

inline constexpr char kSidecarName[] = ".cesuite:attributes";

struct Metadata {
  std::optional<std::uint32_t> attributes;  // nothing stored: the defaults apply
  std::optional<FileTime> created;
  bool operator==(const Metadata&) const = default;
};

class MetadataStore {
 public:
  explicit MetadataStore(AttributeStore mode) : mode_(mode) {}

  // fd, when given, is an open descriptor of the same file (used for extended attributes).
  Metadata Read(const std::filesystem::path& file, int fd = -1) const;
  Status Write(const std::filesystem::path& file, const Metadata& data, int fd = -1) const;
  // After a deletion or rename: sidecar records follow their file (extended attributes
  // follow by themselves).
  void Forget(const std::filesystem::path& file) const;
  void Move(const std::filesystem::path& from, const std::filesystem::path& to) const;

 private:
  AttributeStore mode_;
};

}  // namespace platform::fs
