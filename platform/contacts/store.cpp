/*
 * Keeps contacts as vCard files in one folder. ContactFileNames lists the eligible names sorted by
 * bytes, ReadContacts reads each file whole and splits it into cards with ReadVCards, and
 * ImportVCards writes each readable card of a text into a new numbered file. A file that cannot be
 * read, or is too large, becomes a single entry with an error and no card, so the positions of the
 * others stay stable. FileOid turns a name, or a name plus a card index, into the number that
 * identifies a contact.
 */
#include "platform/contacts/store.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::contacts {

namespace fsys = std::filesystem;

namespace {

// The leading number of a name like "000042.vcf", or nothing.
std::optional<unsigned long long> NumberOf(const std::string& name) {
  // Counts only a name of at most 15 digits followed by exactly four characters: "000042.vcf"
  // gives 42, "42a.vcf" gives nothing; 15 digits always fit an unsigned long long.
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits == 0 || digits > 15 || name.size() != digits + 4) return std::nullopt;
  return std::stoull(name.substr(0, digits));
}

}  // namespace

bool IsContactFileName(std::string_view name) {
  // Four characters or fewer cannot hold a stem and ".vcf"; a leading dot excludes the import's
  // temporary files. The extension is lowered for ASCII letters only.
  if (name.size() <= 4 || name[0] == '.') return false;
  std::string ext(name.substr(name.size() - 4));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext == ".vcf";
}

fsys::path ContactsFolder(const fsys::path& deviceRoot) { return deviceRoot / "contacts"; }

std::uint32_t FileOid(std::string_view fileName) {
  // FNV-1a: the same name always gives the same number.
  std::uint32_t h = 2166136261u;
  for (char c : fileName) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

std::vector<std::string> ContactFileNames(const fsys::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms never throw: a missing folder sets ec at once and yields no names, and an
  // error mid-listing ends the list there.
  for (fsys::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (IsContactFileName(name) && it->is_regular_file(ec)) names.push_back(name);
  }
  // Byte order puts "A.VCF" before "b.vcf", since uppercase letters sort below lowercase.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<StoredContact> ReadContacts(const fsys::path& folder, unsigned fallbackCodePage) {
  std::vector<StoredContact> contacts;
  for (const std::string& name : ContactFileNames(folder)) {
    const fsys::path file = folder / name;
    std::error_code ec;
    std::uintmax_t size = fsys::file_size(file, ec);
    std::string bytes;
    std::string refused;
    if (ec) {
      refused = "cannot be read";
    } else if (size > kMaxContactFileSize) {
      refused = "is larger than 16 MiB";
    } else {
      std::ifstream in(file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      // A stream that stopped without reaching end of file means the read failed part way.
      if (!in && !in.eof()) refused = "cannot be read";
    }
    if (!refused.empty()) {
      StoredContact c;
      c.fileName = name;
      c.oid = FileOid(name);
      c.error = name + " " + refused;
      contacts.push_back(std::move(c));
      continue;
    }
    std::vector<VCardEntry> entries = ReadVCards(bytes, fallbackCodePage);
    for (std::size_t k = 0; k < entries.size(); ++k) {
      StoredContact c;
      c.fileName = name;
      c.line = entries[k].line;
      // The first card of a file is named by the file alone, so a one-card file keeps its
      // number when the card changes.
      c.oid = FileOid(k == 0 ? name : name + "#" + std::to_string(k));
      c.card = std::move(entries[k].card);
      if (!c.card) c.error = name + " " + entries[k].error;
      contacts.push_back(std::move(c));
    }
  }
  return contacts;
}

ImportResult ImportVCards(const fsys::path& folder, std::string_view text, unsigned fallbackCodePage) {
  fsys::create_directories(folder);
  unsigned long long next = 1;
  for (const std::string& name : ContactFileNames(folder)) {
    // With "000007.vcf" present, next becomes 8; names that are not all digits before the
    // extension are ignored.
    if (auto n = NumberOf(name)) next = std::max(next, *n + 1);
  }
  ImportResult result;
  for (const VCardEntry& entry : ReadVCards(text, fallbackCodePage)) {
    if (!entry.card) {
      result.skipped.push_back(entry.error);
      continue;
    }
    std::string bytes(text.substr(entry.begin, entry.end - entry.begin));
    // Each stored file ends with a line end, even when the card was last in a text without one.
    if (bytes.empty() || bytes.back() != '\n') bytes += "\r\n";
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.vcf", next++);
    const fsys::path temp = folder / (std::string(".") + name + ".new");
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.close();
      if (!out) {
        std::error_code ignored;
        fsys::remove(temp, ignored);
        throw fsys::filesystem_error("cannot write the contact", temp,
                                     std::make_error_code(std::errc::io_error));
      }
    }
    // The rename makes the file appear whole under its final name; it throws on failure, and files
    // imported earlier stay in place.
    fsys::rename(temp, folder / name);
    ++result.imported;
  }
  return result;
}

}  // namespace platform::contacts
