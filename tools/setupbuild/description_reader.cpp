// Reading a JSON description into the package tables and the archive members.
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/fs/filetime.h"
#include "platform/text/text.h"
#include "tools/setupbuild/default_messages.h"
#include "tools/setupbuild/description.h"
#include "tools/setupbuild/description_names.h"
#include "tools/setupbuild/script_source.h"

namespace setupbuild {

namespace pk = setup::package;
namespace fsys = std::filesystem;
using namespace names;

namespace {

// Builds the field path used in error messages; at the top level the key stands alone. For
// example, Join("", "product") gives "product" and Join("dialogs[1]", "controls") gives
// "dialogs[1].controls".
std::string Join(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }
// Appends a list subscript to a field path; Index("dialogs", 1) gives "dialogs[1]".
std::string Index(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Folds only ASCII A–Z, so "hkey_local_machine" matches a root name while other bytes must match
// exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The member `key` of an object, or null when it is missing.
const Json& Value(const Json& o, const char* key) {
  // A function-local static lets a reference be returned for a missing member; it lives for the
  // whole program, so callers may hold on to it.
  static const Json kNull;
  // A value that is not an object reads as having no members, so every lookup on it returns null
  // and callers fall back to their defaults.
  if (!o.is_object()) return kNull;
  auto it = o.find(key);
  return it == o.end() ? kNull : *it;
}

// A whole number of decimal digits (surrounding spaces allowed), or nothing.
std::optional<unsigned long> Digits(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // std::from_chars does not accept a '+' sign, so one leading plus is stripped by hand; " +12 "
  // reads as 12.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, trailing junk such as "12a" (the parse must reach the end), and values too
  // large for unsigned long (ec is then result_out_of_range).
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Turns JSON values into package values in the description's code page. Every failure becomes a
// BuildError whose message begins with the dotted field path. All methods are const, so one
// instance serves the whole description.
class In {
 public:
  explicit In(unsigned codePage) : codePage_(codePage) {}

  // Marked noreturn, so callers go on after a check as though it passed; the code after a Fail
  // never runs for bad input.
  [[noreturn]] void Fail(const std::string& path, const std::string& what) const { throw BuildError(path + ": " + what); }

  // Fails on the first member whose name is not in keys, so a misspelt field is reported instead
  // of silently reading as its default. The check is a linear scan of keys for each member.
  void Known(const Json& o, const std::string& path, std::initializer_list<const char*> keys) const {
    for (auto it = o.begin(); it != o.end(); ++it) {
      bool known = false;
      for (const char* key : keys) known = known || it.key() == key;
      if (!known) Fail(Join(path, it.key().c_str()), "is not a field of this record");
    }
  }

  // A text of the description (UTF-8) in the package's code page.
  std::string Ansi(const std::string& text, const std::string& path, bool field) const {
    // With the UTF-8 code page the text is kept byte for byte; any other code page goes through
    // UTF-16 to that ANSI code page.
    std::string bytes;
    if (codePage_ == platform::text::kCodePageUtf8) {
      bytes = text;
    } else {
      bytes = platform::text::WideToAnsi(platform::text::Utf8ToWide(text), codePage_);
    }
    // The NUL test runs on the converted bytes, because the package stores texts as NUL-terminated
    // strings.
    if (bytes.find('\0') != std::string::npos) Fail(path, "a text cannot hold a NUL character");
    // Length is counted in converted bytes, so a UTF-8 text of accented letters may fit once it is
    // converted to a single-byte code page.
    if (field && bytes.size() >= pk::kFieldLength) {
      Fail(path, "is " + std::to_string(bytes.size()) + " bytes long; this text holds at most 999");
    }
    return bytes;
  }

  // A missing or null member takes the fallback. The fallback still goes through Ansi, so defaults
  // are converted and length-checked like given texts.
  std::string Text(const Json& o, const char* key, const std::string& path, const char* fallback = "",
                   bool field = false) const {
    const Json& v = Value(o, key);
    if (v.is_null()) return Ansi(fallback, Join(path, key), field);
    if (!v.is_string()) Fail(Join(path, key), "expected a text");
    return Ansi(v.get<std::string>(), Join(path, key), field);
  }
  // Same as Text, but with the fixed-field length limit and an empty default.
  std::string Field(const Json& o, const char* key, const std::string& path) const {
    return Text(o, key, path, "", true);
  }

  // Accepts true/false as 1/0 (only when max is at least 1), non-negative integers up to max, and
  // whole floats such as 12.0. Negatives are accepted only with allowNegative32, down to -2^31,
  // and are stored as their 32-bit two's complement: -5 becomes 0xFFFFFFFB.
  std::uint64_t NumberOf(const Json& v, const std::string& path, std::uint64_t max, bool allowNegative32 = false) const {
    if (v.is_boolean()) {
      if (max < 1) Fail(path, "expected a number");
      return v.get<bool>() ? 1 : 0;
    }
    // nlohmann::json keeps integers above INT64_MAX as unsigned, so the signed reading is only
    // consulted for values stored as signed.
    if (v.is_number_integer() && (v.is_number_unsigned() || v.get<std::int64_t>() >= 0)) {
      std::uint64_t n = v.get<std::uint64_t>();
      if (n > max) Fail(path, "is larger than " + std::to_string(max));
      return n;
    }
    if (v.is_number_integer()) {  // negative
      std::int64_t n = v.get<std::int64_t>();
      // The bound is inclusive: -2147483648 becomes 0x80000000, and anything lower fails as
      // negative.
      if (allowNegative32 && n >= -2147483648LL) return static_cast<std::uint32_t>(n);
      Fail(path, "cannot be negative");
    }
    if (!v.is_number_float()) Fail(path, "expected a number");
    double d = v.get<double>();
    // Rejects fractions such as 1.5; a float is taken only when it holds a whole number.
    if (d != std::floor(d)) Fail(path, "expected a whole number");
    if (d < 0) {
      if (allowNegative32 && d >= -2147483648.0) return static_cast<std::uint32_t>(static_cast<std::int64_t>(d));
      Fail(path, "cannot be negative");
    }
    if (d > static_cast<double>(max)) Fail(path, "is larger than " + std::to_string(max));
    return static_cast<std::uint64_t>(d);
  }
  // A missing or null member returns fallback without checking it against max; callers must pass a
  // fallback that already fits.
  std::uint64_t Number(const Json& o, const char* key, const std::string& path, std::uint64_t max,
                       std::uint64_t fallback = 0) const {
    const Json& v = Value(o, key);
    if (v.is_null()) return fallback;
    return NumberOf(v, Join(path, key), max);
  }
  // The range check in Number runs before the cast, so this narrowing cannot truncate.
  std::uint32_t U32(const Json& o, const char* key, const std::string& path) const {
    return static_cast<std::uint32_t>(Number(o, key, path, 0xFFFFFFFFu));
  }
  std::uint16_t U16(const Json& o, const char* key, const std::string& path) const {
    return static_cast<std::uint16_t>(Number(o, key, path, 0xFFFF));
  }
  std::uint8_t U8(const Json& o, const char* key, const std::string& path) const {
    return static_cast<std::uint8_t>(Number(o, key, path, 0xFF));
  }
  // A colour: a COLORREF, or a negative system colour value.
  std::uint32_t Color(const Json& o, const char* key, const std::string& path) const {
    const Json& v = Value(o, key);
    if (v.is_null()) return 0;
    return static_cast<std::uint32_t>(NumberOf(v, Join(path, key), 0xFFFFFFFFu, true));
  }

  // Missing objects and lists read as empty ones.
  Json Object(const Json& o, const char* key, const std::string& path) const {
    const Json& v = Value(o, key);
    if (v.is_null()) return Json::object();
    if (!v.is_object()) Fail(Join(path, key), "expected an object");
    return v;
  }
  Json Array(const Json& o, const char* key, const std::string& path) const {
    const Json& v = Value(o, key);
    if (v.is_null()) return Json::array();
    if (!v.is_array()) Fail(Join(path, key), "expected a list");
    return v;
  }
  // at(i) is bounds-checked. The returned reference points into a, so a must outlive it.
  const Json& ObjectAt(const Json& a, std::size_t i, const std::string& path) const {
    if (!a.at(i).is_object()) Fail(Index(path, i), "expected an object");
    return a.at(i);
  }
  // Each element is converted to the code page but has no fixed-field length limit; a missing list
  // gives an empty vector.
  std::vector<std::string> Strings(const Json& o, const char* key, const std::string& path) const {
    std::vector<std::string> list;
    Json a = Array(o, key, path);
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!a.at(i).is_string()) Fail(Index(Join(path, key), i), "expected a text");
      list.push_back(Ansi(a.at(i).get<std::string>(), Index(Join(path, key), i), false));
    }
    return list;
  }

  unsigned codePage() const { return codePage_; }

 private:
  unsigned codePage_;
};

// Packs "major.minor.build" as major<<24 | minor<<16 | build: "5.1.2600" becomes 0x05010A28. A
// number is taken raw up to 32 bits, and null gives 0.
std::uint32_t ParseVersionText(const In& in, const Json& v, const std::string& path) {
  if (v.is_null()) return 0;
  if (v.is_number()) return static_cast<std::uint32_t>(in.NumberOf(v, path, 0xFFFFFFFFu));
  if (!v.is_string()) in.Fail(path, "expected a version text such as \"5.1.2600\"");
  std::string text = v.get<std::string>();
  std::size_t dot1 = text.find('.'), dot2 = dot1 == std::string::npos ? dot1 : text.find('.', dot1 + 1);
  if (dot2 == std::string::npos || text.find('.', dot2 + 1) != std::string::npos) {
    in.Fail(path, "expected a version text such as \"5.1.2600\"");
  }
  auto major = Digits(std::string_view(text).substr(0, dot1));
  auto minor = Digits(std::string_view(text).substr(dot1 + 1, dot2 - dot1 - 1));
  auto build = Digits(std::string_view(text).substr(dot2 + 1));
  // Each part goes through Digits, so spaces around a part are tolerated; a part over its limit,
  // such as a build of 70000, fails.
  if (!major || !minor || !build || *major > 255 || *minor > 255 || *build > 65535) {
    in.Fail(path, "expected major and minor up to 255 and a build up to 65535");
  }
  return static_cast<std::uint32_t>((*major << 24) | (*minor << 16) | *build);
}

// The object form with a service pack is only read where withServicePack is set. Elsewhere an
// object falls through to ParseVersionText and fails as "expected a version text"; servicePack
// defaults to 0.
pk::VersionField ParseVersionField(const In& in, const Json& v, const std::string& path, bool withServicePack) {
  pk::VersionField field;
  if (v.is_object() && withServicePack) {
    Json o = v;
    in.Known(o, path, {"version", "servicePack"});
    field.version = ParseVersionText(in, Value(o, "version"), Join(path, "version"));
    field.servicePack = in.U16(o, "servicePack", path);
  } else {
    field.version = ParseVersionText(in, v, path);
  }
  return field;
}

// Every font field is optional and defaults to zero or empty; the face is a fixed-length field and
// the colour may be a negative system colour.
pk::FontBlock ParseFont(const In& in, const Json& o, const std::string& path) {
  in.Known(o, path, {"face", "size", "color", "style", "charset"});
  pk::FontBlock f;
  f.face = in.Field(o, "face", path);
  f.size = in.U32(o, "size", path);
  f.color = in.Color(o, "color", path);
  f.style = in.U8(o, "style", path);
  f.charset = in.U8(o, "charset", path);
  return f;
}

// A name matches case-insensitively and gives index 0–2. A number up to 255 is taken as is, so
// roots beyond the three names can still be given. A missing root reads as 0.
std::uint8_t ParseRoot(const In& in, const Json& o, const std::string& path) {
  Json v = Value(o, "root");
  if (v.is_string()) {
    for (int i = 0; i < 3; ++i) {
      if (EqualsIgnoringCase(v.get<std::string>(), kRootNames[i])) return static_cast<std::uint8_t>(i);
    }
    in.Fail(Join(path, "root"), "expected HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or a number");
  }
  return in.U8(o, "root", path);
}

// The four trailing texts fill r.texts in the order text1, text2, component, condition.
pk::TSetupRegChange ParseRegChange(const In& in, const Json& o, const std::string& path) {
  in.Known(o, path, {"root", "key", "type", "valueName", "data", "options", "text1", "text2", "component", "condition"});
  pk::TSetupRegChange r;
  r.root = ParseRoot(in, o, path);
  r.key = in.Text(o, "key", path);
  r.type = in.U32(o, "type", path);
  r.valueName = in.Text(o, "valueName", path);
  r.data = in.Text(o, "data", path);
  r.options = in.U16(o, "options", path);
  r.texts = {in.Text(o, "text1", path), in.Text(o, "text2", path), in.Text(o, "component", path),
             in.Text(o, "condition", path)};
  return r;
}

// A single text stands for a one-line script and null for an empty script. Lines reach ParseScript
// as UTF-8; only the parsed arguments and conditions are then converted and length-checked.
pk::ScriptList ParseScriptValue(const In& in, const Json& v, const std::string& path) {
  std::vector<std::string> lines;
  if (v.is_null()) return {};
  if (v.is_string()) {
    lines.push_back(v.get<std::string>());
  } else if (v.is_array()) {
    for (const auto& line : v) {
      if (!line.is_string()) in.Fail(path, "a script is a list of lines (texts)");
      lines.push_back(line.get<std::string>());
    }
  } else {
    in.Fail(path, "a script is a list of lines or one text");
  }
  pk::ScriptList list;
  try {
    list = ParseScript(lines);
  } catch (const ScriptSyntaxError& e) {
    in.Fail(path, e.what());
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Conversion errors name the index into the parsed list, not a line of the source.
    std::string where = Index(path, static_cast<std::size_t>(i));
    for (auto& arg : list[i].args) arg = in.Ansi(arg, where, true);
    list[i].condition = in.Ansi(list[i].condition, where, true);
  }
  return list;
}

// A missing script name gives an empty list. Slot i is the position of the name in
// kGlobalScriptNames, so start lands in slot 0.
std::array<pk::ScriptList, 7> ParseGlobalScripts(const In& in, const Json& o, const std::string& path) {
  in.Known(o, path, {kGlobalScriptNames[0], kGlobalScriptNames[1], kGlobalScriptNames[2], kGlobalScriptNames[3],
                     kGlobalScriptNames[4], kGlobalScriptNames[5], kGlobalScriptNames[6]});
  std::array<pk::ScriptList, 7> scripts;
  for (int i = 0; i < 7; ++i) scripts[i] = ParseScriptValue(in, Value(o, kGlobalScriptNames[i]), Join(path, kGlobalScriptNames[i]));
  return scripts;
}

// Unlike root names, kind names are case-sensitive. A number up to 255 is accepted as is,
// including 0 and values past the named kinds.
std::uint8_t ParseControlKind(const In& in, const Json& o, const std::string& path) {
  Json v = Value(o, "kind");
  if (v.is_string()) {
    for (int i = 1; i < 15; ++i) {
      if (v.get<std::string>() == kControlKinds[i]) return static_cast<std::uint8_t>(i);
    }
    in.Fail(Join(path, "kind"), "unknown control kind \"" + v.get<std::string>() + "\"");
  }
  return in.U8(o, "kind", path);
}

// The kind is read first because StoredControlTextCount(kind) bounds how many texts may be given;
// texts not given keep their defaults.
pk::TSetupControl ParseControl(const In& in, const Json& o, const std::string& path) {
  in.Known(o, path, {"kind", "variable", "subKind", "left", "top", "height", "width", "texts", "script"});
  pk::TSetupControl c;
  c.kind = ParseControlKind(in, o, path);
  c.variable = in.Field(o, "variable", path);
  c.subKind = in.U8(o, "subKind", path);
  c.left = in.U32(o, "left", path);
  c.top = in.U32(o, "top", path);
  c.height = in.U32(o, "height", path);
  c.width = in.U32(o, "width", path);
  Json texts = in.Array(o, "texts", path);
  const int allowed = pk::StoredControlTextCount(c.kind);
  if (texts.size() > static_cast<std::size_t>(allowed)) {
    in.Fail(Join(path, "texts"), "a control of kind " + std::to_string(c.kind) + " stores " + std::to_string(allowed) + " texts");
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!texts.at(i).is_string()) in.Fail(Index(Join(path, "texts"), i), "expected a text");
    c.texts[i] = in.Ansi(texts.at(i).get<std::string>(), Index(Join(path, "texts"), i), true);
  }
  c.script = ParseScriptValue(in, Value(o, "script"), Join(path, "script"));
  return c;
}

// Controls keep their list order; the scripts object is checked for unknown names before its four
// slots are filled by position in kDialogScriptNames.
pk::TSetupDialog ParseDialog(const In& in, const Json& o, const std::string& path) {
  in.Known(o, path, {"name", "title", "height", "width", "font", "kind", "style", "controls", "scripts"});
  pk::TSetupDialog d;
  d.name = in.Field(o, "name", path);
  d.title = in.Field(o, "title", path);
  d.height = in.U32(o, "height", path);
  d.width = in.U32(o, "width", path);
  d.font = ParseFont(in, in.Object(o, "font", path), Join(path, "font"));
  d.kind = in.U8(o, "kind", path);
  d.style = in.Field(o, "style", path);
  Json controls = in.Array(o, "controls", path);
  for (std::size_t i = 0; i < controls.size(); ++i) {
    d.controls.push_back(ParseControl(in, in.ObjectAt(controls, i, Join(path, "controls")), Index(Join(path, "controls"), i)));
  }
  Json scripts = in.Object(o, "scripts", path);
  std::string scriptsPath = Join(path, "scripts");
  in.Known(scripts, scriptsPath, {kDialogScriptNames[0], kDialogScriptNames[1], kDialogScriptNames[2], kDialogScriptNames[3]});
  for (int i = 0; i < 4; ++i) {
    d.scripts[i] = ParseScriptValue(in, Value(scripts, kDialogScriptNames[i]), Join(scriptsPath, kDialogScriptNames[i]));
  }
  return d;
}

// Shared by setup files and install files. The name defaults to the source file's own name, and
// the destination default is chosen by the caller.
pk::TSetupFile ParseFileFields(const In& in, const Json& o, const std::string& path, const std::string& defaultName,
                               const char* defaultDestination) {
  pk::TSetupFile f;
  f.name = in.Text(o, "name", path, defaultName.c_str());
  f.destination = in.Text(o, "destination", path, defaultDestination);
  f.kind = in.U8(o, "kind", path);
  f.optionWord = in.U16(o, "optionWord", path);
  f.text1 = in.Text(o, "text1", path);
  Json bytes = in.Array(o, "optionBytes", path);
  // At most 6 option bytes; bytes not given keep their defaults, and each given one must fit in
  // 0–255.
  if (bytes.size() > 6) in.Fail(Join(path, "optionBytes"), "holds at most 6 numbers");
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    f.optionBytes[i] = static_cast<std::uint8_t>(in.NumberOf(bytes.at(i), Index(Join(path, "optionBytes"), i), 255));
  }
  f.text2 = in.Text(o, "text2", path);
  f.flag = in.U8(o, "flag", path);
  f.texts = {in.Text(o, "text3", path), in.Text(o, "text4", path), in.Text(o, "component", path),
             in.Text(o, "condition", path)};
  return f;
}

// Returns 0 when stat fails or the modification time cannot be written as a DOS date-time (for
// example, before 1980). The time is converted to local time because DOS dates carry no zone, then
// packed with the date in the high word, as FormatDosDate expects.
std::uint32_t DosDateOfFile(const fsys::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  using namespace platform::fs;
  auto local = FileTimeToLocalFileTime(FileTimeFromTimespec(st.st_mtim));
  if (!local) return 0;
  auto dos = FileTimeToDosDateTime(*local);
  if (!dos) return 0;
  return (static_cast<std::uint32_t>(dos->date) << 16) | dos->time;
}

// What ParseSource learns about one source file, copied into both the package table and the list
// of archive members.
struct FileSource {
  fsys::path path;
  std::uint64_t size = 0;
  std::uint32_t dosDate = 0;
  std::uint32_t member = 0;
};

// The source must be a non-empty text naming an existing regular file. With std::filesystem's
// operator/, an absolute source replaces baseDir instead of being joined to it.
FileSource ParseSource(const In& in, const Json& o, const std::string& path, const fsys::path& baseDir,
                       std::uint32_t defaultMember) {
  FileSource source;
  Json s = Value(o, "source");
  if (!s.is_string() || s.get<std::string>().empty()) in.Fail(Join(path, "source"), "names the file to take (a text)");
  source.path = baseDir / fsys::path(s.get<std::string>());
  std::error_code ec;
  if (!fsys::is_regular_file(source.path, ec)) in.Fail(Join(path, "source"), "no file " + source.path.string());
  source.size = fsys::file_size(source.path, ec);
  if (ec) in.Fail(Join(path, "source"), "cannot read " + source.path.string());
  // A given size is only checked against the real size, never used instead of it; it may be up to
  // 40 bits.
  if (o.contains("size") && in.Number(o, "size", path, 0xFFFFFFFFFFull) != source.size) {
    in.Fail(Join(path, "size"), "differs from the size of " + source.path.string());
  }
  Json date = Value(o, "date");
  // A date may be a "YYYY-MM-DD hh:mm:ss" text, a raw packed number, or, when missing, the file's
  // modification time.
  if (date.is_string()) {
    auto dos = ParseDosDate(date.get<std::string>());
    if (!dos) in.Fail(Join(path, "date"), "expected \"YYYY-MM-DD hh:mm:ss\" between 1980 and 2107");
    source.dosDate = *dos;
  } else if (!date.is_null()) {
    source.dosDate = static_cast<std::uint32_t>(in.NumberOf(date, Join(path, "date"), 0xFFFFFFFFu));
  } else {
    source.dosDate = DosDateOfFile(source.path);
  }
  // The member number defaults to the entry's position in its own list, so setup file 0 and
  // install file 0 both default to member 0, in separate member lists.
  source.member = static_cast<std::uint32_t>(in.Number(o, "member", path, 0x7FFFFFFF, defaultMember));
  return source;
}

// Starts from DefaultMessages, so a partial set overrides only the messages it names. A list
// replaces messages 0 to n-1 in order. An object is keyed by decimal numbers, so {"5": "..."}
// replaces message 5; through Digits, " 5" and "05" also name message 5, and the later key in the
// object's sorted order wins.
void ParseMessages(const In& in, const Json& v, const std::string& path, pk::TSetupMessage& messages) {
  messages = DefaultMessages();
  if (v.is_null()) return;
  if (v.is_array()) {
    Json a = v;
    // The limit is pk::kMessageCount; the message text states it as 69.
    if (a.size() > pk::kMessageCount) in.Fail(path, "holds at most 69 messages");
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!a.at(i).is_string()) in.Fail(Index(path, i), "expected a text");
      messages[i] = in.Ansi(a.at(i).get<std::string>(), Index(path, i), false);
    }
    return;
  }
  if (!v.is_object()) in.Fail(path, "expected a list of 69 texts or an object of numbered texts");
  Json o = v;
  for (auto it = o.begin(); it != o.end(); ++it) {
    auto n = Digits(it.key());
    std::string where = Join(path, it.key().c_str());
    if (!n || *n >= pk::kMessageCount) in.Fail(where, "messages are numbered 0 to 68");
    if (!it.value().is_string()) in.Fail(where, "expected a text");
    messages[*n] = in.Ansi(it.value().get<std::string>(), where, false);
  }
}

// Fills the properties from four top-level objects: product, requirements, versions and
// appearance. A missing object reads as empty, so every field takes its default.
void ParseProduct(const In& in, const Json& json, pk::TSetupProperties& p) {
  Json o = in.Object(json, "product", "");
  const std::string path = "product";
  in.Known(o, path, {"firstByte", "softwareName", "companyName", "installDir", "programGroup", "description",
                     "setupTypes", "uninstallName", "versionText", "contact", "aboutUrl", "helpUrl", "updateUrl"});
  p.firstByte = in.U8(o, "firstByte", path);
  p.softwareName = in.Text(o, "softwareName", path);
  p.companyName = in.Text(o, "companyName", path);
  // Defaults are texts built from % variables; they are converted like given texts.
  p.installDir = in.Text(o, "installDir", path, "%ProgramFilesDir%\\%CompanyName%\\%SoftwareName%");
  p.programGroup = in.Text(o, "programGroup", path, "%SoftwareName%");
  p.description = in.Text(o, "description", path);
  auto presets = in.Strings(o, "setupTypes", path);
  // At most three setup-type presets; slots not given keep their defaults.
  if (presets.size() > 3) in.Fail(Join(path, "setupTypes"), "holds at most 3 presets");
  for (std::size_t i = 0; i < presets.size(); ++i) p.setupTypes[i] = presets[i];
  p.uninstallName = in.Text(o, "uninstallName", path, "%CompanyName% %SoftwareName%");
  p.versionText = in.Text(o, "versionText", path);
  p.contact = in.Text(o, "contact", path);
  p.aboutUrl = in.Text(o, "aboutUrl", path);
  p.helpUrl = in.Text(o, "helpUrl", path);
  p.updateUrl = in.Text(o, "updateUrl", path);

  Json r = in.Object(json, "requirements", "");
  in.Known(r, "requirements", {"screenSize", "colorDepth", "memory"});
  p.requirements.screenSize = in.U8(r, "screenSize", "requirements");
  p.requirements.colorDepth = in.U32(r, "colorDepth", "requirements");
  p.requirements.memory = in.U32(r, "memory", "requirements");

  Json v = in.Object(json, "versions", "");
  in.Known(v, "versions", {"first", "second", "windowsMin", "windowsMax"});
  // The four version slots are fixed; only the two Windows bounds accept the object form with a
  // servicePack.
  p.versions[0] = ParseVersionField(in, Value(v, "first"), "versions.first", false);
  p.versions[1] = ParseVersionField(in, Value(v, "second"), "versions.second", false);
  p.versions[2] = ParseVersionField(in, Value(v, "windowsMin"), "versions.windowsMin", true);
  p.versions[3] = ParseVersionField(in, Value(v, "windowsMax"), "versions.windowsMax", true);

  Json a = in.Object(json, "appearance", "");
  const std::string ap = "appearance";
  in.Known(a, ap, {"backgroundImage", "windowTitle", "text", "style", "color", "gradientColor", "windowMode", "option",
                   "splashBitmap", "font", "text2"});
  p.backgroundImage = in.Text(a, "backgroundImage", ap);
  p.windowTitle = in.Text(a, "windowTitle", ap, "%SoftwareName%");
  p.appearanceText = in.Text(a, "text", ap);
  p.backgroundStyle = in.U8(a, "style", ap);
  p.color = in.Color(a, "color", ap);
  p.gradientColor = in.Color(a, "gradientColor", ap);
  p.windowMode = in.U8(a, "windowMode", ap);
  p.appearanceOption = in.U8(a, "option", ap);
  p.splashBitmap = in.Text(a, "splashBitmap", ap);
  p.font = ParseFont(in, in.Object(a, "font", ap), "appearance.font");
  p.appearanceText2 = in.Text(a, "text2", ap);
}

}  // namespace

// Converts a whole description into the package tables and the two lists of archive members.
// Sections are read in a fixed order, and the first error throws.
Description ParseDescription(const Json& json, const fsys::path& baseDir) {
  Description d;
  // The code page must be known before any text is converted, so it is read first by a probe that
  // converts nothing; it defaults to UTF-8 and must be at most 65535.
  In probe(platform::text::kCodePageUtf8);
  d.codePage = static_cast<unsigned>(probe.Number(json, "codePage", "", 65535, platform::text::kCodePageUtf8));
  if (!platform::text::IsKnownCodePage(d.codePage)) probe.Fail("codePage", "is not a code page this builder knows");
  const In in(d.codePage);
  // Unknown top-level members fail here, before any section is read.
  in.Known(json, "", {"codePage",   "volumeSize",   "product",    "requirements",      "versions",          "appearance",
                      "flags",      "languages",    "messages",   "variables",         "backgroundItems",   "installSize",
                      "components", "conduits",     "stringList", "scripts",           "dialogs",           "directoryVariables",
                      "createDirectories", "setupFiles", "install", "shortcuts",       "registry",          "deviceBuilds"});
  // volumeSize defaults to 0, which keeps the install archive inside the installer.
  d.volumeSize = in.Number(json, "volumeSize", "", 0xFFFFFFFFull);
  pk::Package& p = d.input.package;
  ParseProduct(in, json, p.properties);

  Json flags = in.Object(json, "flags", "");
  in.Known(flags, "flags", {kFlagNames[0], kFlagNames[1], kFlagNames[2], kFlagNames[3], kFlagNames[4], kFlagNames[5], kFlagNames[6]});
  for (int i = 0; i < pk::kFlagCount; ++i) p.flags[i] = in.U8(flags, kFlagNames[i], "flags");

  Json languages = in.Array(json, "languages", "");
  // Languages and top-level messages are exclusive; even "messages": null alongside languages
  // fails, since contains() sees the key.
  if (!languages.empty() && json.contains("messages")) {
    in.Fail("messages", "a package with languages keeps its messages in each language");
  }
  for (std::size_t i = 0; i < languages.size(); ++i) {
    std::string path = Index("languages", i);
    Json o = in.ObjectAt(languages, i, "languages");
    in.Known(o, path, {"name", "id", "default", "messages"});
    pk::TSetupLanguage language;
    language.name = in.Text(o, "name", path);
    language.id = in.U32(o, "id", path);
    language.isDefault = in.U8(o, "default", path);
    ParseMessages(in, Value(o, "messages"), Join(path, "messages"), language.messages);
    p.languages.languages.push_back(std::move(language));
  }
  // Without languages, the top-level messages (or the defaults) fill the single message table.
  if (languages.empty()) ParseMessages(in, Value(json, "messages"), "messages", p.languages.single);

  Json variables = in.Array(json, "variables", "");
  for (std::size_t i = 0; i < variables.size(); ++i) {
    std::string path = Index("variables", i);
    Json o = in.ObjectAt(variables, i, "variables");
    in.Known(o, path, {"name", "registry", "removeTrailingBackslash"});
    pk::TSetupVariable v;
    v.name = in.Text(o, "name", path);
    v.source = ParseRegChange(in, in.Object(o, "registry", path), Join(path, "registry"));
    v.removeTrailingBackslash = in.U8(o, "removeTrailingBackslash", path);
    p.variables.push_back(std::move(v));
  }

  Json backItems = in.Array(json, "backgroundItems", "");
  for (std::size_t i = 0; i < backItems.size(); ++i) {
    std::string path = Index("backgroundItems", i);
    Json o = in.ObjectAt(backItems, i, "backgroundItems");
    pk::TSetupBackItem item;
    Json kind = Value(o, "kind");
    // The kind is settled first because the allowed fields depend on it: kind 0 is a text with a
    // font, and any other kind, including numbers above 1, reads "file" into the same text field.
    if (kind.is_string()) {
      if (kind.get<std::string>() == "text") item.kind = 0;
      else if (kind.get<std::string>() == "image") item.kind = 1;
      else in.Fail(Join(path, "kind"), "expected \"text\", \"image\" or a number");
    } else {
      item.kind = in.U8(o, "kind", path);
    }
    if (item.kind == 0) {
      in.Known(o, path, {"kind", "option1", "option2", "text", "font", "value", "flag"});
      item.text = in.Text(o, "text", path);
      item.font = ParseFont(in, in.Object(o, "font", path), Join(path, "font"));
    } else {
      in.Known(o, path, {"kind", "option1", "option2", "file", "value", "flag"});
      item.text = in.Text(o, "file", path);
    }
    item.option1 = in.U8(o, "option1", path);
    item.option2 = in.U8(o, "option2", path);
    item.value = in.U32(o, "value", path);
    item.flag = in.U8(o, "flag", path);
    p.backItems.push_back(std::move(item));
  }

  Json components = in.Array(json, "components", "");
  for (std::size_t i = 0; i < components.size(); ++i) {
    std::string path = Index("components", i);
    Json o = in.ObjectAt(components, i, "components");
    in.Known(o, path, {"name", "description", "text", "value1", "value2", "archiveOffset"});
    // The braced list fills the component in member order; arguments in a braced list are
    // evaluated left to right, so the first bad field in that order is the one reported.
    p.install.components.push_back({in.Text(o, "name", path), in.Text(o, "description", path), in.Text(o, "text", path),
                                    in.U32(o, "value1", path), in.U32(o, "value2", path), in.U32(o, "archiveOffset", path)});
  }
  Json conduits = in.Array(json, "conduits", "");
  for (std::size_t i = 0; i < conduits.size(); ++i) {
    std::string path = Index("conduits", i);
    Json o = in.ObjectAt(conduits, i, "conduits");
    in.Known(o, path, {"creator", "component", "conduit", "directory", "remoteDatabase", "file", "name", "information",
                       "priority", "module", "com", "comClient"});
    pk::THotSyncConduit c;
    c.creator = in.Text(o, "creator", path);
    c.component = in.U8(o, "component", path);
    c.conduit = in.Text(o, "conduit", path);
    c.directory = in.Text(o, "directory", path);
    c.remoteDatabase = in.Text(o, "remoteDatabase", path);
    c.file = in.Text(o, "file", path);
    c.name = in.Text(o, "name", path);
    c.information = in.Text(o, "information", path);
    c.priority = in.U8(o, "priority", path);
    c.module = in.Text(o, "module", path);
    c.com = in.U8(o, "com", path);
    c.comClient = in.Text(o, "comClient", path);
    p.install.conduits.push_back(std::move(c));
  }

  // Each entry is converted to the code page without the fixed-field length limit.
  p.stringList = in.Strings(json, "stringList", "");
  p.globalScripts = ParseGlobalScripts(in, in.Object(json, "scripts", ""), "scripts");
  Json dialogs = in.Array(json, "dialogs", "");
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    p.dialogs.push_back(ParseDialog(in, in.ObjectAt(dialogs, i, "dialogs"), Index("dialogs", i)));
  }
  p.directoryVariables = in.Strings(json, "directoryVariables", "");
  p.createDirectories = in.Strings(json, "createDirectories", "");

  // Each setup file yields a row in the package table and an archive member carrying its date,
  // path and size; the date is kept only in the member.
  Json setupFiles = in.Array(json, "setupFiles", "");
  for (std::size_t i = 0; i < setupFiles.size(); ++i) {
    std::string path = Index("setupFiles", i);
    Json o = in.ObjectAt(setupFiles, i, "setupFiles");
    in.Known(o, path, {"source", "member", "date", "size", "name", "destination", "kind", "optionWord", "text1",
                       "optionBytes", "text2", "flag", "text3", "text4", "component", "condition"});
    FileSource source = ParseSource(in, o, path, baseDir, static_cast<std::uint32_t>(i));
    pk::TSetupInstallerFile item;
    item.member = source.member;
    // Setup files default to the setup's temporary directory.
    item.file = ParseFileFields(in, o, path, source.path.filename().string(), "%TempSetupDir%\\");
    p.setupFiles.push_back(std::move(item));
    d.input.setupMembers.push_back({source.member, source.dosDate, source.path, source.size});
  }

  Json install = in.Object(json, "install", "");
  in.Known(install, "install", {"destination", "mainDeviceFile", "deviceGroups", "files"});
  // Install files default to the install directory.
  p.installFiles.destination = in.Text(install, "destination", "install", "%InstallDir%\\");
  p.installFiles.mainDeviceFile = in.Text(install, "mainDeviceFile", "install");
  Json groups = in.Array(install, "deviceGroups", "install");
  for (std::size_t i = 0; i < groups.size(); ++i) {
    std::string path = Index("install.deviceGroups", i);
    Json o = in.ObjectAt(groups, i, "install.deviceGroups");
    in.Known(o, path, {kGroupFields[0], kGroupFields[1], kGroupFields[2], kGroupFields[3], kGroupFields[4]});
    pk::TSetupDeviceFileGroup group;
    for (int t = 0; t < 5; ++t) group.texts[t] = in.Text(o, kGroupFields[t], path);
    p.installFiles.groups.push_back(std::move(group));
  }
  Json files = in.Array(install, "files", "install");
  std::uint64_t installTotal = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string path = Index("install.files", i);
    Json o = in.ObjectAt(files, i, "install.files");
    in.Known(o, path, {"source", "member", "date", "size", "value1", "value2", "name", "destination", "kind",
                       "optionWord", "text1", "optionBytes", "text2", "flag", "text3", "text4", "component", "condition"});
    FileSource source = ParseSource(in, o, path, baseDir, static_cast<std::uint32_t>(i));
    // The per-file size is stored in 32 bits (item.size), so a source of 4 GiB or more is refused.
    if (source.size > 0xFFFFFFFFull) in.Fail(path, "a file of the package must be smaller than 4 GiB");
    pk::TSetupInstallerFile item;
    item.member = source.member;
    item.value1 = in.U32(o, "value1", path);
    item.value2 = in.U32(o, "value2", path);
    item.dosDate = source.dosDate;
    item.size = static_cast<std::uint32_t>(source.size);
    item.file = ParseFileFields(in, o, path, source.path.filename().string(), "%InstallDir%\\");
    p.installFiles.files.push_back(std::move(item));
    d.input.installMembers.push_back({source.member, source.dosDate, source.path, source.size});
    installTotal += source.size;
  }
  // The sum is checked as well, because it becomes the 32-bit default for installSize; two files
  // of 3 GiB each pass one by one but fail here.
  if (installTotal > 0xFFFFFFFFull) in.Fail("install.files", "the install files pass 4 GiB");
  // An explicit installSize overrides the sum of the file sizes; files of 1000 and 3000 bytes give
  // a default of 4000.
  p.install.installSize = static_cast<std::uint32_t>(in.Number(json, "installSize", "", 0xFFFFFFFFu, installTotal));
  // Percent of progress per byte: 4000 bytes gives 0.025. A size of 0 gives 0 instead of dividing
  // by zero.
  p.install.progressFactor = p.install.installSize ? 100.0 / p.install.installSize : 0.0;

  Json shortcuts = in.Array(json, "shortcuts", "");
  for (std::size_t i = 0; i < shortcuts.size(); ++i) {
    std::string path = Index("shortcuts", i);
    Json o = in.ObjectAt(shortcuts, i, "shortcuts");
    in.Known(o, path, {"name", "target", "arguments", "description", "showCommand", "folder", "iconFile", "iconIndex",
                       "options", "text1", "text2", "component", "condition"});
    pk::TSetupShortcut s;
    s.name = in.Text(o, "name", path);
    s.target = in.Text(o, "target", path);
    s.arguments = in.Text(o, "arguments", path);
    s.description = in.Text(o, "description", path);
    s.showCommand = in.U32(o, "showCommand", path);
    s.folder = in.Text(o, "folder", path);
    s.iconFile = in.Text(o, "iconFile", path);
    s.iconIndex = in.U32(o, "iconIndex", path);
    s.options = in.U16(o, "options", path);
    s.texts = {in.Text(o, "text1", path), in.Text(o, "text2", path), in.Text(o, "component", path),
               in.Text(o, "condition", path)};
    p.shortcuts.push_back(std::move(s));
  }
  Json registry = in.Array(json, "registry", "");
  for (std::size_t i = 0; i < registry.size(); ++i) {
    p.regChanges.push_back(ParseRegChange(in, in.ObjectAt(registry, i, "registry"), Index("registry", i)));
  }
  Json builds = in.Array(json, "deviceBuilds", "");
  for (std::size_t i = 0; i < builds.size(); ++i) {
    std::string path = Index("deviceBuilds", i);
    Json o = in.ObjectAt(builds, i, "deviceBuilds");
    in.Known(o, path, {"name", "excludedPlatforms", "processors", "extraProcessors", "minVersion", "maxVersion"});
    // The minimum and maximum versions are plain texts, defaulting to "0.0".
    p.deviceBuilds.push_back({in.Text(o, "name", path), in.Text(o, "excludedPlatforms", path), in.U32(o, "processors", path),
                              in.U32(o, "extraProcessors", path), in.Text(o, "minVersion", path, "0.0"),
                              in.Text(o, "maxVersion", path, "0.0")});
  }
  return d;
}

// Reads the whole file in binary mode, wraps JSON syntax errors in a BuildError naming the file,
// and requires an object at the top.
Description ReadDescriptionFile(const fsys::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw BuildError("cannot read " + file.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() after the read catches an I/O failure partway through the file, which the opening check
  // cannot see.
  if (in.bad()) throw BuildError("cannot read " + file.string());
  Json doc;
  try {
    doc = Json::parse(bytes);
  } catch (const Json::parse_error& e) {
    throw BuildError(file.string() + ": not JSON: " + e.what());
  }
  if (!doc.is_object()) throw BuildError(file.string() + ": a description is a JSON object");
  // Sources resolve next to the description file. For a bare file name, parent_path() is empty, so
  // sources resolve against the current directory.
  return ParseDescription(doc, file.parent_path());
}


}  // namespace setupbuild
