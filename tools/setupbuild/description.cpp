/*
 * Turns a JSON package description into a Description (the package model plus the files to
 * archive), and turns a package back into the same JSON shape. Reading goes through In, which
 * carries the description's code page: it converts each text from JSON Unicode to that code page,
 * range-checks each number and rejects unknown keys. Each failure is thrown as a BuildError
 * prefixed with a dotted path such as "dialogs[2].controls[0].texts[1]". Writing goes through Out,
 * which turns code-page bytes back into Unicode. DescribePackage writes each value in a form the
 * reader accepts again: names for roots and kinds, booleans for 0/1 flags, version texts and date
 * texts. ParseDescription must know the code page before it reads any text, so it reads codePage
 * first with a UTF-8 reader.
 */
#include "tools/setupbuild/description.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <cstdio>
#include <sys/stat.h>

#include "platform/fs/filetime.h"
#include "platform/text/text.h"
#include "tools/setupbuild/default_messages.h"
#include "tools/setupbuild/script_source.h"

namespace setupbuild {

namespace pk = setup::package;
namespace fsys = std::filesystem;

namespace {

// Position is the stored root value, 0 to 2. ParseRoot matches these names case-insensitively, and
// DescribeRegChange writes a name for any value below 3.
constexpr const char* kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
// Indexed by the stored control kind. Slot 0 has no name, so kind 0 and kinds above 14 are read
// and written as plain numbers.
constexpr const char* kControlKinds[] = {nullptr,   "label", "edit",  "button",      "checkbox",
                                         "radio",   "list",  "combo", "image",       "imageButton",
                                         "line",    "shape", "contentArea", "frame", "progress"};
// JSON keys of the package flags, in the order of p.flags; the reader and the writer both index by
// this order.
constexpr const char* kFlagNames[pk::kFlagCount] = {"temporaryDesktopFiles", "backgroundWindow", "requiresActiveSync",
                                                    "requiresHotSync",       "copyOption",       "registerUninstaller",
                                                    "packageFont"};
// Keys of the "scripts" object, in the order of p.globalScripts.
constexpr const char* kGlobalScriptNames[7] = {"start",           "beforeInstall",      "afterInstall", "close",
                                               "requirementFailure", "uninstallBefore", "uninstallAfter"};
// Keys of a dialog's "scripts" object, in the order of the dialog's scripts array.
constexpr const char* kDialogScriptNames[4] = {"entering", "built", "shown", "leaving"};
// Keys of the five texts of a device file group, in the order of group.texts.
constexpr const char* kGroupFields[5] = {"name", "description", "destination", "cabFiles", "build"};

// Builds error paths: Join("", "product") gives "product", and Join("dialogs[1]", "font") gives
// "dialogs[1].font".
std::string Join(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }
// Index("setupFiles", 3) gives "setupFiles[3]".
std::string Index(const std::string& path, qsizetype i) { return path + "[" + std::to_string(i) + "]"; }

// --- reading -----------------------------------------------------------------------------

class In {
 public:
  // Reads typed values out of JSON for one code page. Each reading method either returns a value
  // within its limits or throws through Fail with the path of the bad value. The methods are
  // const, so one In is passed by reference to all the parse functions.
  explicit In(unsigned codePage) : codePage_(codePage) {}

  // The message reads "path: what", for example "product.softwareName: expected a text".
  [[noreturn]] void Fail(const std::string& path, const std::string& what) const { throw BuildError(path + ": " + what); }

  // Only unknown keys are errors here. Keys that are missing are left to the reading methods,
  // which give them defaults.
  void Known(const QJsonObject& o, const std::string& path, std::initializer_list<const char*> keys) const {
    for (auto it = o.begin(); it != o.end(); ++it) {
      bool known = false;
      for (const char* key : keys) known = known || it.key() == QLatin1String(key);
      if (!known) Fail(Join(path, it.key().toUtf8().constData()), "is not a field of this record");
    }
  }

  // With the UTF-8 code page, the QString's UTF-8 bytes are used directly; any other code page
  // goes through WideToAnsi from UTF-16. A NUL is rejected in every text. With field set, the byte
  // length must stay below pk::kFieldLength, and it is measured after conversion, where one
  // character can take several bytes.
  std::string Ansi(const QString& text, const std::string& path, bool field) const {
    std::string bytes;
    if (codePage_ == platform::text::kCodePageUtf8) {
      bytes = text.toStdString();
    } else {
      bytes = platform::text::WideToAnsi(text.toStdU16String(), codePage_);
    }
    if (bytes.find('\0') != std::string::npos) Fail(path, "a text cannot hold a NUL character");
    if (field && bytes.size() >= pk::kFieldLength) {
      Fail(path, "is " + std::to_string(bytes.size()) + " bytes long; this text holds at most 999");
    }
    return bytes;
  }

  // A missing or null key yields the fallback, converted and checked like any other text, so
  // default templates such as "%SoftwareName%" pass the same checks. A number or other non-string
  // value is an error and is not turned into text.
  std::string Text(const QJsonObject& o, const char* key, const std::string& path, const char* fallback = "",
                   bool field = false) const {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return Ansi(QString::fromUtf8(fallback), Join(path, key), field);
    if (!v.isString()) Fail(Join(path, key), "expected a text");
    return Ansi(v.toString(), Join(path, key), field);
  }
  // A text that must also fit the fixed field length.
  std::string Field(const QJsonObject& o, const char* key, const std::string& path) const {
    return Text(o, key, path, "", true);
  }

  // Accepts a JSON number or, when max is at least 1, a boolean read as 1 or 0, so flags written
  // as true or false read back. Because JSON numbers are doubles, 3.5 fails as not whole and
  // 4294967296 fails against max 0xFFFFFFFF. With allowNegative32, values from -2147483648 to -1
  // pass and come back as their 32-bit two's-complement pattern, so -5 gives 4294967291.
  std::uint64_t NumberOf(const QJsonValue& v, const std::string& path, std::uint64_t max, bool allowNegative32 = false) const {
    if (v.isBool()) {
      if (max < 1) Fail(path, "expected a number");
      return v.toBool() ? 1 : 0;
    }
    if (!v.isDouble()) Fail(path, "expected a number");
    double d = v.toDouble();
    if (d != std::floor(d)) Fail(path, "expected a whole number");
    if (d < 0) {
      if (allowNegative32 && d >= -2147483648.0) return static_cast<std::uint32_t>(static_cast<std::int64_t>(d));
      Fail(path, "cannot be negative");
    }
    if (d > static_cast<double>(max)) Fail(path, "is larger than " + std::to_string(max));
    return static_cast<std::uint64_t>(d);
  }
  // The fallback is returned unchecked, so a caller may pass a default larger than max.
  std::uint64_t Number(const QJsonObject& o, const char* key, const std::string& path, std::uint64_t max,
                       std::uint64_t fallback = 0) const {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return fallback;
    return NumberOf(v, Join(path, key), max);
  }
  // Number has already checked the range against each type's maximum, so these casts never cut a
  // value. A missing key gives 0.
  std::uint32_t U32(const QJsonObject& o, const char* key, const std::string& path) const {
    return static_cast<std::uint32_t>(Number(o, key, path, 0xFFFFFFFFu));
  }
  std::uint16_t U16(const QJsonObject& o, const char* key, const std::string& path) const {
    return static_cast<std::uint16_t>(Number(o, key, path, 0xFFFF));
  }
  std::uint8_t U8(const QJsonObject& o, const char* key, const std::string& path) const {
    return static_cast<std::uint8_t>(Number(o, key, path, 0xFF));
  }
  // A colour: a COLORREF, or a negative system colour value.
  std::uint32_t Color(const QJsonObject& o, const char* key, const std::string& path) const {
    // A negative system colour is stored as its bit pattern, so DescribePackage writes it as a
    // large positive number. That number is still at most 0xFFFFFFFF, so it reads back to the same
    // bits.
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return 0;
    return static_cast<std::uint32_t>(NumberOf(v, Join(path, key), 0xFFFFFFFFu, true));
  }

  // A missing or null section gives an empty object, so an absent section parses like an empty one
  // and every field in it takes its default.
  QJsonObject Object(const QJsonObject& o, const char* key, const std::string& path) const {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isObject()) Fail(Join(path, key), "expected an object");
    return v.toObject();
  }
  // Same rule as Object: a missing or null list reads as empty.
  QJsonArray Array(const QJsonObject& o, const char* key, const std::string& path) const {
    QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isArray()) Fail(Join(path, key), "expected a list");
    return v.toArray();
  }
  QJsonObject ObjectAt(const QJsonArray& a, qsizetype i, const std::string& path) const {
    if (!a.at(i).isObject()) Fail(Index(path, i), "expected an object");
    return a.at(i).toObject();
  }
  // List elements are converted without the field-length limit, but each one still cannot hold
  // NUL.
  std::vector<std::string> Strings(const QJsonObject& o, const char* key, const std::string& path) const {
    std::vector<std::string> list;
    QJsonArray a = Array(o, key, path);
    for (qsizetype i = 0; i < a.size(); ++i) {
      if (!a.at(i).isString()) Fail(Index(Join(path, key), i), "expected a text");
      list.push_back(Ansi(a.at(i).toString(), Index(Join(path, key), i), false));
    }
    return list;
  }

  unsigned codePage() const { return codePage_; }

 private:
  unsigned codePage_;
};

// Packs "major.minor.build" with major in the top byte, minor in the next byte and build in the
// low 16 bits: "5.1.2600" gives 0x05010A28. A bare number is taken as the already-packed value,
// and a missing value gives 0. toUInt fails on an empty part, so "5..2600" is rejected.
std::uint32_t ParseVersionText(const In& in, const QJsonValue& v, const std::string& path) {
  if (v.isUndefined() || v.isNull()) return 0;
  if (v.isDouble()) return static_cast<std::uint32_t>(in.NumberOf(v, path, 0xFFFFFFFFu));
  if (!v.isString()) in.Fail(path, "expected a version text such as \"5.1.2600\"");
  QStringList parts = v.toString().split('.');
  if (parts.size() != 3) in.Fail(path, "expected a version text such as \"5.1.2600\"");
  bool ok1, ok2, ok3;
  unsigned major = parts[0].toUInt(&ok1), minor = parts[1].toUInt(&ok2), build = parts[2].toUInt(&ok3);
  if (!ok1 || !ok2 || !ok3 || major > 255 || minor > 255 || build > 65535) {
    in.Fail(path, "expected major and minor up to 255 and a build up to 65535");
  }
  return (major << 24) | (minor << 16) | build;
}

// With withServicePack, either an object {version, servicePack} or a bare version is accepted.
// Without it, an object reaches ParseVersionText and fails there. DescribePackage writes the
// object form only for windowsMin and windowsMax, which matches what the reader accepts.
pk::VersionField ParseVersionField(const In& in, const QJsonValue& v, const std::string& path, bool withServicePack) {
  pk::VersionField field;
  if (v.isObject() && withServicePack) {
    QJsonObject o = v.toObject();
    in.Known(o, path, {"version", "servicePack"});
    field.version = ParseVersionText(in, o.value("version"), Join(path, "version"));
    field.servicePack = in.U16(o, "servicePack", path);
  } else {
    field.version = ParseVersionText(in, v, path);
  }
  return field;
}

// Called with an empty object when the font key is absent, which gives an empty face and zero
// numbers.
pk::FontBlock ParseFont(const In& in, const QJsonObject& o, const std::string& path) {
  in.Known(o, path, {"face", "size", "color", "style", "charset"});
  pk::FontBlock f;
  f.face = in.Field(o, "face", path);
  f.size = in.U32(o, "size", path);
  f.color = in.Color(o, "color", path);
  f.style = in.U8(o, "style", path);
  f.charset = in.U8(o, "charset", path);
  return f;
}

// A name gives its index in kRootNames. Anything else goes through U8, so a missing root reads as
// 0, the first name's value.
std::uint8_t ParseRoot(const In& in, const QJsonObject& o, const std::string& path) {
  QJsonValue v = o.value("root");
  if (v.isString()) {
    for (int i = 0; i < 3; ++i) {
      if (v.toString().compare(QLatin1String(kRootNames[i]), Qt::CaseInsensitive) == 0) return static_cast<std::uint8_t>(i);
    }
    in.Fail(Join(path, "root"), "expected HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or a number");
  }
  return in.U8(o, "root", path);
}

// The last four texts fill r.texts in the order text1, text2, component, condition, and
// DescribeRegChange writes them back from the same positions.
pk::TSetupRegChange ParseRegChange(const In& in, const QJsonObject& o, const std::string& path) {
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

// Lines are parsed while still UTF-8, and a ScriptSyntaxError is rethrown as a BuildError with the
// script's path. Only after parsing are each command's arguments and condition converted to the
// code page with the field-length check. A length error therefore names the index of the parsed
// command, e.g. "scripts.start[2]".
pk::ScriptList ParseScriptValue(const In& in, const QJsonValue& v, const std::string& path) {
  std::vector<std::string> lines;
  if (v.isUndefined() || v.isNull()) return {};
  if (v.isString()) {
    lines.push_back(v.toString().toStdString());
  } else if (v.isArray()) {
    for (const auto& line : v.toArray()) {
      if (!line.isString()) in.Fail(path, "a script is a list of lines (texts)");
      lines.push_back(line.toString().toStdString());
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
    std::string where = Index(path, static_cast<qsizetype>(i));
    for (auto& arg : list[i].args) arg = in.Ansi(QString::fromStdString(arg), where, true);
    list[i].condition = in.Ansi(QString::fromStdString(list[i].condition), where, true);
  }
  return list;
}

// Any script not given stays an empty list.
std::array<pk::ScriptList, 7> ParseGlobalScripts(const In& in, const QJsonObject& o, const std::string& path) {
  in.Known(o, path, {kGlobalScriptNames[0], kGlobalScriptNames[1], kGlobalScriptNames[2], kGlobalScriptNames[3],
                     kGlobalScriptNames[4], kGlobalScriptNames[5], kGlobalScriptNames[6]});
  std::array<pk::ScriptList, 7> scripts;
  for (int i = 0; i < 7; ++i) scripts[i] = ParseScriptValue(in, o.value(kGlobalScriptNames[i]), Join(path, kGlobalScriptNames[i]));
  return scripts;
}

// Kind names are compared case-sensitively, unlike root names. Any number from 0 to 255 is also
// accepted, including kinds that have no name.
std::uint8_t ParseControlKind(const In& in, const QJsonObject& o, const std::string& path) {
  QJsonValue v = o.value("kind");
  if (v.isString()) {
    for (int i = 1; i < 15; ++i) {
      if (v.toString() == QLatin1String(kControlKinds[i])) return static_cast<std::uint8_t>(i);
    }
    in.Fail(Join(path, "kind"), "unknown control kind \"" + v.toString().toStdString() + "\"");
  }
  return in.U8(o, "kind", path);
}

// The kind is read first because it fixes how many texts the control may store,
// pk::StoredControlTextCount(kind). Text slots beyond those given keep their default value.
pk::TSetupControl ParseControl(const In& in, const QJsonObject& o, const std::string& path) {
  in.Known(o, path, {"kind", "variable", "subKind", "left", "top", "height", "width", "texts", "script"});
  pk::TSetupControl c;
  c.kind = ParseControlKind(in, o, path);
  c.variable = in.Field(o, "variable", path);
  c.subKind = in.U8(o, "subKind", path);
  c.left = in.U32(o, "left", path);
  c.top = in.U32(o, "top", path);
  c.height = in.U32(o, "height", path);
  c.width = in.U32(o, "width", path);
  QJsonArray texts = in.Array(o, "texts", path);
  const int allowed = pk::StoredControlTextCount(c.kind);
  if (texts.size() > allowed) {
    in.Fail(Join(path, "texts"), "a control of kind " + std::to_string(c.kind) + " stores " + std::to_string(allowed) + " texts");
  }
  for (qsizetype i = 0; i < texts.size(); ++i) {
    if (!texts.at(i).isString()) in.Fail(Index(Join(path, "texts"), i), "expected a text");
    c.texts[i] = in.Ansi(texts.at(i).toString(), Index(Join(path, "texts"), i), true);
  }
  c.script = ParseScriptValue(in, o.value("script"), Join(path, "script"));
  return c;
}

// The scripts object is checked against the four dialog script names, and any script not given
// stays empty.
pk::TSetupDialog ParseDialog(const In& in, const QJsonObject& o, const std::string& path) {
  in.Known(o, path, {"name", "title", "height", "width", "font", "kind", "style", "controls", "scripts"});
  pk::TSetupDialog d;
  d.name = in.Field(o, "name", path);
  d.title = in.Field(o, "title", path);
  d.height = in.U32(o, "height", path);
  d.width = in.U32(o, "width", path);
  d.font = ParseFont(in, in.Object(o, "font", path), Join(path, "font"));
  d.kind = in.U8(o, "kind", path);
  d.style = in.Field(o, "style", path);
  QJsonArray controls = in.Array(o, "controls", path);
  for (qsizetype i = 0; i < controls.size(); ++i) {
    d.controls.push_back(ParseControl(in, in.ObjectAt(controls, i, Join(path, "controls")), Index(Join(path, "controls"), i)));
  }
  QJsonObject scripts = in.Object(o, "scripts", path);
  std::string scriptsPath = Join(path, "scripts");
  in.Known(scripts, scriptsPath, {kDialogScriptNames[0], kDialogScriptNames[1], kDialogScriptNames[2], kDialogScriptNames[3]});
  for (int i = 0; i < 4; ++i) {
    d.scripts[i] = ParseScriptValue(in, scripts.value(kDialogScriptNames[i]), Join(scriptsPath, kDialogScriptNames[i]));
  }
  return d;
}

// The defaults differ by caller: the name defaults to the source file's name, and the destination
// to a folder template chosen for setup files or install files.
pk::TSetupFile ParseFileFields(const In& in, const QJsonObject& o, const std::string& path, const std::string& defaultName,
                               const char* defaultDestination) {
  pk::TSetupFile f;
  f.name = in.Text(o, "name", path, defaultName.c_str());
  f.destination = in.Text(o, "destination", path, defaultDestination);
  f.kind = in.U8(o, "kind", path);
  f.optionWord = in.U16(o, "optionWord", path);
  f.text1 = in.Text(o, "text1", path);
  QJsonArray bytes = in.Array(o, "optionBytes", path);
  // Only as many option bytes as are listed are set; the rest of the six keep their default.
  if (bytes.size() > 6) in.Fail(Join(path, "optionBytes"), "holds at most 6 numbers");
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    f.optionBytes[i] = static_cast<std::uint8_t>(in.NumberOf(bytes.at(i), Index(Join(path, "optionBytes"), i), 255));
  }
  f.text2 = in.Text(o, "text2", path);
  f.flag = in.U8(o, "flag", path);
  f.texts = {in.Text(o, "text3", path), in.Text(o, "text4", path), in.Text(o, "component", path),
             in.Text(o, "condition", path)};
  return f;
}

// Packs the file's modification time, converted to local time, as date << 16 | time. It returns 0
// when stat or any conversion step fails, so a file whose time cannot be converted gets date 0
// rather than an error.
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

// What ParseSource learns about one file before the caller splits it into a package record and an
// archive member.
struct FileSource {
  fsys::path path;
  std::uint64_t size = 0;
  std::uint32_t dosDate = 0;
  std::uint32_t member = 0;
};

// The source is joined to baseDir, the description's directory. With std::filesystem's operator/,
// an absolute source replaces baseDir entirely. The file must exist as a regular file, and its
// current size becomes the size the archive writer later expects to read.
FileSource ParseSource(const In& in, const QJsonObject& o, const std::string& path, const fsys::path& baseDir,
                       std::uint32_t defaultMember) {
  FileSource source;
  QJsonValue s = o.value("source");
  if (!s.isString() || s.toString().isEmpty()) in.Fail(Join(path, "source"), "names the file to take (a text)");
  source.path = baseDir / fsys::path(s.toString().toStdString());
  std::error_code ec;
  if (!fsys::is_regular_file(source.path, ec)) in.Fail(Join(path, "source"), "no file " + source.path.string());
  source.size = fsys::file_size(source.path, ec);
  if (ec) in.Fail(Join(path, "source"), "cannot read " + source.path.string());
  // "size" is optional and serves only as a check; the 40-bit limit lets larger mismatches be
  // reported as mismatches rather than range errors.
  if (o.contains("size") && in.Number(o, "size", path, 0xFFFFFFFFFFull) != source.size) {
    in.Fail(Join(path, "size"), "differs from the size of " + source.path.string());
  }
  QJsonValue date = o.value("date");
  // The date may be a text, a packed DOS number, or absent, in which case the file's own
  // modification time is used.
  if (date.isString()) {
    auto dos = ParseDosDate(date.toString().toStdString());
    if (!dos) in.Fail(Join(path, "date"), "expected \"YYYY-MM-DD hh:mm:ss\" between 1980 and 2107");
    source.dosDate = *dos;
  } else if (!date.isUndefined() && !date.isNull()) {
    source.dosDate = static_cast<std::uint32_t>(in.NumberOf(date, Join(path, "date"), 0xFFFFFFFFu));
  } else {
    source.dosDate = DosDateOfFile(source.path);
  }
  // The member defaults to the file's index in its own list, so setup files and install files are
  // each numbered from 0.
  source.member = static_cast<std::uint32_t>(in.Number(o, "member", path, 0x7FFFFFFF, defaultMember));
  return source;
}

// Every slot starts from the built-in English text, so a description only lists the messages it
// changes. An array replaces the first N messages. An object replaces messages by decimal key, so
// {"5": "..."} changes only message 5.
void ParseMessages(const In& in, const QJsonValue& v, const std::string& path, pk::TSetupMessage& messages) {
  messages = DefaultMessages();
  if (v.isUndefined() || v.isNull()) return;
  if (v.isArray()) {
    QJsonArray a = v.toArray();
    if (a.size() > pk::kMessageCount) in.Fail(path, "holds at most 69 messages");
    for (qsizetype i = 0; i < a.size(); ++i) {
      if (!a.at(i).isString()) in.Fail(Index(path, i), "expected a text");
      messages[i] = in.Ansi(a.at(i).toString(), Index(path, i), false);
    }
    return;
  }
  if (!v.isObject()) in.Fail(path, "expected a list of 69 texts or an object of numbered texts");
  QJsonObject o = v.toObject();
  for (auto it = o.begin(); it != o.end(); ++it) {
    bool ok = false;
    int n = it.key().toInt(&ok);
    std::string where = Join(path, it.key().toUtf8().constData());
    if (!ok || n < 0 || n >= pk::kMessageCount) in.Fail(where, "messages are numbered 0 to 68");
    if (!it.value().isString()) in.Fail(where, "expected a text");
    messages[n] = in.Ansi(it.value().toString(), where, false);
  }
}

// Reads the top-level sections product, requirements, versions and appearance into p. Several
// texts default to templates built from %...% names, and setupTypes may hold at most 3 presets;
// any preset left out keeps its default.
void ParseProduct(const In& in, const QJsonObject& json, pk::TSetupProperties& p) {
  QJsonObject o = in.Object(json, "product", "");
  const std::string path = "product";
  in.Known(o, path, {"firstByte", "softwareName", "companyName", "installDir", "programGroup", "description",
                     "setupTypes", "uninstallName", "versionText", "contact", "aboutUrl", "helpUrl", "updateUrl"});
  p.firstByte = in.U8(o, "firstByte", path);
  p.softwareName = in.Text(o, "softwareName", path);
  p.companyName = in.Text(o, "companyName", path);
  p.installDir = in.Text(o, "installDir", path, "%ProgramFilesDir%\\%CompanyName%\\%SoftwareName%");
  p.programGroup = in.Text(o, "programGroup", path, "%SoftwareName%");
  p.description = in.Text(o, "description", path);
  auto presets = in.Strings(o, "setupTypes", path);
  if (presets.size() > 3) in.Fail(Join(path, "setupTypes"), "holds at most 3 presets");
  for (std::size_t i = 0; i < presets.size(); ++i) p.setupTypes[i] = presets[i];
  p.uninstallName = in.Text(o, "uninstallName", path, "%CompanyName% %SoftwareName%");
  p.versionText = in.Text(o, "versionText", path);
  p.contact = in.Text(o, "contact", path);
  p.aboutUrl = in.Text(o, "aboutUrl", path);
  p.helpUrl = in.Text(o, "helpUrl", path);
  p.updateUrl = in.Text(o, "updateUrl", path);

  QJsonObject r = in.Object(json, "requirements", "");
  in.Known(r, "requirements", {"screenSize", "colorDepth", "memory"});
  p.requirements.screenSize = in.U8(r, "screenSize", "requirements");
  p.requirements.colorDepth = in.U32(r, "colorDepth", "requirements");
  p.requirements.memory = in.U32(r, "memory", "requirements");

  QJsonObject v = in.Object(json, "versions", "");
  in.Known(v, "versions", {"first", "second", "windowsMin", "windowsMax"});
  p.versions[0] = ParseVersionField(in, v.value("first"), "versions.first", false);
  p.versions[1] = ParseVersionField(in, v.value("second"), "versions.second", false);
  p.versions[2] = ParseVersionField(in, v.value("windowsMin"), "versions.windowsMin", true);
  p.versions[3] = ParseVersionField(in, v.value("windowsMax"), "versions.windowsMax", true);

  QJsonObject a = in.Object(json, "appearance", "");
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

// --- writing -----------------------------------------------------------------------------

class Out {
 public:
  // Turns stored code-page bytes back into Unicode for the JSON output; the inverse of In::Ansi.
  explicit Out(unsigned codePage) : codePage_(codePage) {}
  QString Text(const std::string& bytes) const {
    return QString::fromStdU16String(platform::text::AnsiToWide(bytes, codePage_));
  }
  QJsonArray Strings(const std::vector<std::string>& list) const {
    QJsonArray a;
    for (const auto& s : list) a.append(Text(s));
    return a;
  }

 private:
  unsigned codePage_;
};

// Writes 0 and 1 as false and true, and any other value as a number so it is not lost. NumberOf
// reads both forms back.
QJsonValue Flag(std::uint8_t value) { return value <= 1 ? QJsonValue(value == 1) : QJsonValue(value); }

// The inverse of ParseVersionText: 0x05010A28 gives "5.1.2600".
QString VersionText(std::uint32_t v) {
  return QString("%1.%2.%3").arg(v >> 24).arg((v >> 16) & 0xFF).arg(v & 0xFFFF);
}

// 32-bit fields are cast to double, which holds every uint32 value exactly, so values above
// INT_MAX stay positive.
QJsonObject DescribeFont(const Out& out, const pk::FontBlock& f) {
  return {{"face", out.Text(f.face)},
          {"size", static_cast<double>(f.size)},
          {"color", static_cast<double>(f.color)},
          {"style", f.style},
          {"charset", f.charset}};
}

QJsonObject DescribeRegChange(const Out& out, const pk::TSetupRegChange& r) {
  return {{"root", r.root < 3 ? QJsonValue(kRootNames[r.root]) : QJsonValue(r.root)},
          {"key", out.Text(r.key)},
          {"type", static_cast<double>(r.type)},
          {"valueName", out.Text(r.valueName)},
          {"data", out.Text(r.data)},
          {"options", r.options},
          {"text1", out.Text(r.texts[0])},
          {"text2", out.Text(r.texts[1])},
          {"component", out.Text(r.texts[2])},
          {"condition", out.Text(r.texts[3])}};
}

// Converts each command's arguments and condition from the code page to UTF-8 before
// FormatScriptLine, the reverse of ParseScriptValue's order, so a describe-then-parse trip brings
// back the same bytes.
QJsonArray DescribeScript(const Out& out, const pk::ScriptList& list) {
  QJsonArray lines;
  for (const auto& command : list) {
    pk::ScriptCommand utf8 = command;
    for (auto& arg : utf8.args) arg = out.Text(arg).toStdString();
    utf8.condition = out.Text(utf8.condition).toStdString();
    lines.append(QString::fromStdString(FormatScriptLine(utf8)));
  }
  return lines;
}

// All six option bytes are written, whether set or not.
void DescribeFileFields(const Out& out, const pk::TSetupFile& f, QJsonObject& o) {
  o["name"] = out.Text(f.name);
  o["destination"] = out.Text(f.destination);
  o["kind"] = f.kind;
  o["optionWord"] = f.optionWord;
  o["text1"] = out.Text(f.text1);
  QJsonArray bytes;
  for (auto b : f.optionBytes) bytes.append(b);
  o["optionBytes"] = bytes;
  o["text2"] = out.Text(f.text2);
  o["flag"] = f.flag;
  o["text3"] = out.Text(f.texts[0]);
  o["text4"] = out.Text(f.texts[1]);
  o["component"] = out.Text(f.texts[2]);
  o["condition"] = out.Text(f.texts[3]);
}

// Writes a valid date as text; any other value is written as its raw number. ParseSource accepts
// both forms.
QJsonValue DescribeDate(std::uint32_t dosDate) {
  if (auto text = FormatDosDate(dosDate)) return QString::fromStdString(*text);
  return static_cast<double>(dosDate);
}

}  // namespace

// Date word: bits 9 to 15 hold years since 1980, bits 5 to 8 the month and bits 0 to 4 the day.
// Time word: bits 11 to 15 hold the hour, bits 5 to 10 the minute and bits 0 to 4 half the
// seconds, so 29 in the low bits gives 58 seconds. The check second > 58 rejects the raw values 30
// and 31.
std::optional<std::string> FormatDosDate(std::uint32_t dosDate) {
  unsigned date = dosDate >> 16, time = dosDate & 0xFFFF;
  unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 58) return std::nullopt;
  // Catches a day that passes the 1 to 31 range but is too large for its month.
  if (!platform::fs::DosDateTimeToFileTime(static_cast<std::uint16_t>(date), static_cast<std::uint16_t>(time))) {
    return std::nullopt;  // a day the month does not have
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
  return std::string(text);
}

// The trailing %c makes sscanf return 7 when anything follows the seconds, so such text is
// rejected. Odd seconds are rejected because DOS keeps only seconds divided by 2. The final call
// to FormatDosDate accepts only values that format back, which keeps the two functions inverse.
std::optional<std::uint32_t> ParseDosDate(std::string_view text) {
  unsigned year, month, day, hour, minute, second;
  char tail;
  std::string copy(text);
  if (std::sscanf(copy.c_str(), "%4u-%2u-%2u %2u:%2u:%2u%c", &year, &month, &day, &hour, &minute, &second, &tail) != 6) {
    return std::nullopt;
  }
  if (year < 1980 || year > 2107 || second % 2 != 0) return std::nullopt;
  std::uint32_t date = ((year - 1980) << 9) | (month << 5) | day;
  std::uint32_t time = (hour << 11) | (minute << 5) | (second / 2);
  // The bit-width checks stop a field from spilling into its neighbour before FormatDosDate sees
  // the packed value; month 16, for example, would reach into the year bits.
  if (month > 15 || day > 31 || hour > 31 || minute > 63 || !FormatDosDate((date << 16) | time)) return std::nullopt;
  return (date << 16) | time;
}

// Reads everything from one JSON object. The order matters only where one value governs another:
// the code page before any text, and each control's kind before its texts. File sources are
// resolved against baseDir and checked on disk while parsing.
Description ParseDescription(const QJsonObject& json, const fsys::path& baseDir) {
  Description d;
  // The code page is a number, so this reader's own code page does not matter; UTF-8 is used until
  // the real one is known.
  In probe(platform::text::kCodePageUtf8);
  d.codePage = static_cast<unsigned>(probe.Number(json, "codePage", "", 65535, platform::text::kCodePageUtf8));
  if (!platform::text::IsKnownCodePage(d.codePage)) probe.Fail("codePage", "is not a code page this builder knows");
  const In in(d.codePage);
  in.Known(json, "", {"codePage",   "volumeSize",   "product",    "requirements",      "versions",          "appearance",
                      "flags",      "languages",    "messages",   "variables",         "backgroundItems",   "installSize",
                      "components", "conduits",     "stringList", "scripts",           "dialogs",           "directoryVariables",
                      "createDirectories", "setupFiles", "install", "shortcuts",       "registry",          "deviceBuilds"});
  d.volumeSize = in.Number(json, "volumeSize", "", 0xFFFFFFFFull);
  pk::Package& p = d.input.package;
  ParseProduct(in, json, p.properties);

  QJsonObject flags = in.Object(json, "flags", "");
  in.Known(flags, "flags", {kFlagNames[0], kFlagNames[1], kFlagNames[2], kFlagNames[3], kFlagNames[4], kFlagNames[5], kFlagNames[6]});
  for (int i = 0; i < pk::kFlagCount; ++i) p.flags[i] = in.U8(flags, kFlagNames[i], "flags");

  QJsonArray languages = in.Array(json, "languages", "");
  // Each language carries its own message set, so messages at the top level are refused when a
  // language is given.
  if (!languages.isEmpty() && json.contains("messages")) {
    in.Fail("messages", "a package with languages keeps its messages in each language");
  }
  for (qsizetype i = 0; i < languages.size(); ++i) {
    std::string path = Index("languages", i);
    QJsonObject o = in.ObjectAt(languages, i, "languages");
    in.Known(o, path, {"name", "id", "default", "messages"});
    pk::TSetupLanguage language;
    language.name = in.Text(o, "name", path);
    language.id = in.U32(o, "id", path);
    language.isDefault = in.U8(o, "default", path);
    ParseMessages(in, o.value("messages"), Join(path, "messages"), language.messages);
    p.languages.languages.push_back(std::move(language));
  }
  // The single message set is read only when there are no languages, even when "messages" is
  // absent, so that it starts from the built-in texts.
  if (languages.isEmpty()) ParseMessages(in, json.value("messages"), "messages", p.languages.single);

  QJsonArray variables = in.Array(json, "variables", "");
  for (qsizetype i = 0; i < variables.size(); ++i) {
    std::string path = Index("variables", i);
    QJsonObject o = in.ObjectAt(variables, i, "variables");
    in.Known(o, path, {"name", "registry", "removeTrailingBackslash"});
    pk::TSetupVariable v;
    v.name = in.Text(o, "name", path);
    v.source = ParseRegChange(in, in.Object(o, "registry", path), Join(path, "registry"));
    v.removeTrailingBackslash = in.U8(o, "removeTrailingBackslash", path);
    p.variables.push_back(std::move(v));
  }

  QJsonArray backItems = in.Array(json, "backgroundItems", "");
  for (qsizetype i = 0; i < backItems.size(); ++i) {
    std::string path = Index("backgroundItems", i);
    QJsonObject o = in.ObjectAt(backItems, i, "backgroundItems");
    pk::TSetupBackItem item;
    // The kind is read before the key check because it decides which keys are allowed: text items
    // have text and font, and other items have file. Both are stored in item.text.
    QJsonValue kind = o.value("kind");
    if (kind.isString()) {
      if (kind.toString() == "text") item.kind = 0;
      else if (kind.toString() == "image") item.kind = 1;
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

  QJsonArray components = in.Array(json, "components", "");
  for (qsizetype i = 0; i < components.size(); ++i) {
    std::string path = Index("components", i);
    QJsonObject o = in.ObjectAt(components, i, "components");
    in.Known(o, path, {"name", "description", "text", "value1", "value2", "archiveOffset"});
    // The brace order follows the component record: name, description, text, value1, value2,
    // archiveOffset.
    p.install.components.push_back({in.Text(o, "name", path), in.Text(o, "description", path), in.Text(o, "text", path),
                                    in.U32(o, "value1", path), in.U32(o, "value2", path), in.U32(o, "archiveOffset", path)});
  }
  QJsonArray conduits = in.Array(json, "conduits", "");
  for (qsizetype i = 0; i < conduits.size(); ++i) {
    std::string path = Index("conduits", i);
    QJsonObject o = in.ObjectAt(conduits, i, "conduits");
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

  p.stringList = in.Strings(json, "stringList", "");
  p.globalScripts = ParseGlobalScripts(in, in.Object(json, "scripts", ""), "scripts");
  QJsonArray dialogs = in.Array(json, "dialogs", "");
  for (qsizetype i = 0; i < dialogs.size(); ++i) {
    p.dialogs.push_back(ParseDialog(in, in.ObjectAt(dialogs, i, "dialogs"), Index("dialogs", i)));
  }
  p.directoryVariables = in.Strings(json, "directoryVariables", "");
  p.createDirectories = in.Strings(json, "createDirectories", "");

  QJsonArray setupFiles = in.Array(json, "setupFiles", "");
  for (qsizetype i = 0; i < setupFiles.size(); ++i) {
    std::string path = Index("setupFiles", i);
    QJsonObject o = in.ObjectAt(setupFiles, i, "setupFiles");
    in.Known(o, path, {"source", "member", "date", "size", "name", "destination", "kind", "optionWord", "text1",
                       "optionBytes", "text2", "flag", "text3", "text4", "component", "condition"});
    FileSource source = ParseSource(in, o, path, baseDir, static_cast<std::uint32_t>(i));
    pk::TSetupInstallerFile item;
    item.member = source.member;
    // Setup files default to the setup's temporary folder, install files to the install folder.
    item.file = ParseFileFields(in, o, path, source.path.filename().string(), "%TempSetupDir%\\");
    p.setupFiles.push_back(std::move(item));
    // The archive member gets index, date, path and size in that order, and the size is later
    // checked against the bytes actually read.
    d.input.setupMembers.push_back({source.member, source.dosDate, source.path, source.size});
  }

  QJsonObject install = in.Object(json, "install", "");
  in.Known(install, "install", {"destination", "mainDeviceFile", "deviceGroups", "files"});
  p.installFiles.destination = in.Text(install, "destination", "install", "%InstallDir%\\");
  p.installFiles.mainDeviceFile = in.Text(install, "mainDeviceFile", "install");
  QJsonArray groups = in.Array(install, "deviceGroups", "install");
  for (qsizetype i = 0; i < groups.size(); ++i) {
    std::string path = Index("install.deviceGroups", i);
    QJsonObject o = in.ObjectAt(groups, i, "install.deviceGroups");
    in.Known(o, path, {kGroupFields[0], kGroupFields[1], kGroupFields[2], kGroupFields[3], kGroupFields[4]});
    pk::TSetupDeviceFileGroup group;
    for (int t = 0; t < 5; ++t) group.texts[t] = in.Text(o, kGroupFields[t], path);
    p.installFiles.groups.push_back(std::move(group));
  }
  QJsonArray files = in.Array(install, "files", "install");
  std::uint64_t installTotal = 0;
  for (qsizetype i = 0; i < files.size(); ++i) {
    std::string path = Index("install.files", i);
    QJsonObject o = in.ObjectAt(files, i, "install.files");
    in.Known(o, path, {"source", "member", "date", "size", "value1", "value2", "name", "destination", "kind",
                       "optionWord", "text1", "optionBytes", "text2", "flag", "text3", "text4", "component", "condition"});
    FileSource source = ParseSource(in, o, path, baseDir, static_cast<std::uint32_t>(i));
    // An install file's size is stored in a 32-bit field of its record, hence the per-file limit.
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
  // The sum is checked separately because several files, each under 4 GiB, can together pass it.
  if (installTotal > 0xFFFFFFFFull) in.Fail("install.files", "the install files pass 4 GiB");
  // installSize defaults to the sum of the install files. The progress factor maps bytes to
  // percent: 400 bytes gives 0.25, and a size of 0 gives 0 instead of dividing by zero.
  p.install.installSize = static_cast<std::uint32_t>(in.Number(json, "installSize", "", 0xFFFFFFFFu, installTotal));
  p.install.progressFactor = p.install.installSize ? 100.0 / p.install.installSize : 0.0;

  QJsonArray shortcuts = in.Array(json, "shortcuts", "");
  for (qsizetype i = 0; i < shortcuts.size(); ++i) {
    std::string path = Index("shortcuts", i);
    QJsonObject o = in.ObjectAt(shortcuts, i, "shortcuts");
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
  QJsonArray registry = in.Array(json, "registry", "");
  for (qsizetype i = 0; i < registry.size(); ++i) {
    p.regChanges.push_back(ParseRegChange(in, in.ObjectAt(registry, i, "registry"), Index("registry", i)));
  }
  QJsonArray builds = in.Array(json, "deviceBuilds", "");
  for (qsizetype i = 0; i < builds.size(); ++i) {
    std::string path = Index("deviceBuilds", i);
    QJsonObject o = in.ObjectAt(builds, i, "deviceBuilds");
    in.Known(o, path, {"name", "excludedPlatforms", "processors", "extraProcessors", "minVersion", "maxVersion"});
    // Device build versions default to "0.0".
    p.deviceBuilds.push_back({in.Text(o, "name", path), in.Text(o, "excludedPlatforms", path), in.U32(o, "processors", path),
                              in.U32(o, "extraProcessors", path), in.Text(o, "minVersion", path, "0.0"),
                              in.Text(o, "maxVersion", path, "0.0")});
  }
  return d;
}

// Relative file sources are resolved against the description file's own directory.
Description ReadDescriptionFile(const fsys::path& file) {
  QFile f(QString::fromStdString(file.string()));
  if (!f.open(QIODevice::ReadOnly)) throw BuildError("cannot read " + file.string());
  QJsonParseError error;
  QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
  // A parse failure gives a null document; the error's offset is a byte position in the file.
  if (doc.isNull()) {
    throw BuildError(file.string() + ": not JSON: " + error.errorString().toStdString() + " at byte " +
                     std::to_string(error.offset));
  }
  if (!doc.isObject()) throw BuildError(file.string() + ": a description is a JSON object");
  return ParseDescription(doc.object(), file.parent_path());
}

// Writes p in the shape ParseDescription reads. Source paths and setup-file dates come from extras
// because those package records do not hold them. Texts are converted from codePage with Out.
QJsonObject DescribePackage(const pk::Package& p, const DumpExtras& extras, unsigned codePage) {
  const Out out(codePage);
  const auto& props = p.properties;
  QJsonObject json;
  // UTF-8 is the reader's default, so it is written only when the code page is something else.
  if (codePage != platform::text::kCodePageUtf8) json["codePage"] = static_cast<int>(codePage);
  QJsonArray presets;
  // All preset slots are written, including empty ones.
  for (const auto& preset : props.setupTypes) presets.append(out.Text(preset));
  json["product"] = QJsonObject{{"firstByte", props.firstByte},
                                {"softwareName", out.Text(props.softwareName)},
                                {"companyName", out.Text(props.companyName)},
                                {"installDir", out.Text(props.installDir)},
                                {"programGroup", out.Text(props.programGroup)},
                                {"description", out.Text(props.description)},
                                {"setupTypes", presets},
                                {"uninstallName", out.Text(props.uninstallName)},
                                {"versionText", out.Text(props.versionText)},
                                {"contact", out.Text(props.contact)},
                                {"aboutUrl", out.Text(props.aboutUrl)},
                                {"helpUrl", out.Text(props.helpUrl)},
                                {"updateUrl", out.Text(props.updateUrl)}};
  json["requirements"] = QJsonObject{{"screenSize", props.requirements.screenSize},
                                     {"colorDepth", static_cast<double>(props.requirements.colorDepth)},
                                     {"memory", static_cast<double>(props.requirements.memory)}};
  json["versions"] = QJsonObject{
      {"first", VersionText(props.versions[0].version)},
      {"second", VersionText(props.versions[1].version)},
      {"windowsMin", QJsonObject{{"version", VersionText(props.versions[2].version)}, {"servicePack", props.versions[2].servicePack}}},
      {"windowsMax", QJsonObject{{"version", VersionText(props.versions[3].version)}, {"servicePack", props.versions[3].servicePack}}}};
  json["appearance"] = QJsonObject{{"backgroundImage", out.Text(props.backgroundImage)},
                                   {"windowTitle", out.Text(props.windowTitle)},
                                   {"text", out.Text(props.appearanceText)},
                                   {"style", props.backgroundStyle},
                                   {"color", static_cast<double>(props.color)},
                                   {"gradientColor", static_cast<double>(props.gradientColor)},
                                   {"windowMode", props.windowMode},
                                   {"option", props.appearanceOption},
                                   {"splashBitmap", out.Text(props.splashBitmap)},
                                   {"font", DescribeFont(out, props.font)},
                                   {"text2", out.Text(props.appearanceText2)}};
  QJsonObject flags;
  for (int i = 0; i < pk::kFlagCount; ++i) flags[kFlagNames[i]] = Flag(p.flags[i]);
  json["flags"] = flags;

  auto messages = [&out](const pk::TSetupMessage& set) {
    QJsonArray a;
    for (const auto& m : set) a.append(out.Text(m));
    return a;
  };
  // Matches the reader's rule: with no languages, an empty list plus top-level messages; otherwise
  // each language carries its own messages.
  if (p.languages.languages.empty()) {
    json["languages"] = QJsonArray();
    json["messages"] = messages(p.languages.single);
  } else {
    QJsonArray languages;
    for (const auto& l : p.languages.languages) {
      languages.append(QJsonObject{{"name", out.Text(l.name)},
                                   {"id", static_cast<double>(l.id)},
                                   {"default", Flag(l.isDefault)},
                                   {"messages", messages(l.messages)}});
    }
    json["languages"] = languages;
  }

  QJsonArray variables;
  for (const auto& v : p.variables) {
    variables.append(QJsonObject{{"name", out.Text(v.name)},
                                 {"registry", DescribeRegChange(out, v.source)},
                                 {"removeTrailingBackslash", Flag(v.removeTrailingBackslash)}});
  }
  json["variables"] = variables;

  QJsonArray backItems;
  for (const auto& item : p.backItems) {
    // Kinds 0 and 1 are written as names and others as numbers. The kind then decides whether the
    // text goes under "text" with a font or under "file".
    QJsonObject o{{"kind", item.kind == 0 ? QJsonValue("text") : item.kind == 1 ? QJsonValue("image") : QJsonValue(item.kind)},
                  {"option1", item.option1},
                  {"option2", item.option2},
                  {"value", static_cast<double>(item.value)},
                  {"flag", item.flag}};
    if (item.kind == 0) {
      o["text"] = out.Text(item.text);
      o["font"] = DescribeFont(out, item.font);
    } else {
      o["file"] = out.Text(item.text);
    }
    backItems.append(o);
  }
  json["backgroundItems"] = backItems;

  json["installSize"] = static_cast<double>(p.install.installSize);
  QJsonArray components;
  for (const auto& c : p.install.components) {
    components.append(QJsonObject{{"name", out.Text(c.name)},
                                  {"description", out.Text(c.description)},
                                  {"text", out.Text(c.text)},
                                  {"value1", static_cast<double>(c.value1)},
                                  {"value2", static_cast<double>(c.value2)},
                                  {"archiveOffset", static_cast<double>(c.archiveOffset)}});
  }
  json["components"] = components;
  QJsonArray conduits;
  for (const auto& c : p.install.conduits) {
    conduits.append(QJsonObject{{"creator", out.Text(c.creator)},
                                {"component", Flag(c.component)},
                                {"conduit", out.Text(c.conduit)},
                                {"directory", out.Text(c.directory)},
                                {"remoteDatabase", out.Text(c.remoteDatabase)},
                                {"file", out.Text(c.file)},
                                {"name", out.Text(c.name)},
                                {"information", out.Text(c.information)},
                                {"priority", c.priority},
                                {"module", out.Text(c.module)},
                                {"com", Flag(c.com)},
                                {"comClient", out.Text(c.comClient)}});
  }
  json["conduits"] = conduits;
  json["stringList"] = out.Strings(p.stringList);

  QJsonObject scripts;
  for (int i = 0; i < 7; ++i) scripts[kGlobalScriptNames[i]] = DescribeScript(out, p.globalScripts[i]);
  json["scripts"] = scripts;

  QJsonArray dialogs;
  for (const auto& d : p.dialogs) {
    QJsonArray controls;
    for (const auto& c : d.controls) {
      QJsonArray texts;
      // Exactly the number of texts the kind stores, the same limit ParseControl enforces.
      for (int i = 0; i < pk::StoredControlTextCount(c.kind); ++i) texts.append(out.Text(c.texts[i]));
      controls.append(QJsonObject{
          {"kind", c.kind >= 1 && c.kind <= 14 ? QJsonValue(kControlKinds[c.kind]) : QJsonValue(c.kind)},
          {"variable", out.Text(c.variable)},
          {"subKind", c.subKind},
          {"left", static_cast<double>(c.left)},
          {"top", static_cast<double>(c.top)},
          {"height", static_cast<double>(c.height)},
          {"width", static_cast<double>(c.width)},
          {"texts", texts},
          {"script", DescribeScript(out, c.script)}});
    }
    QJsonObject dialogScripts;
    for (int i = 0; i < 4; ++i) dialogScripts[kDialogScriptNames[i]] = DescribeScript(out, d.scripts[i]);
    dialogs.append(QJsonObject{{"name", out.Text(d.name)},
                               {"title", out.Text(d.title)},
                               {"height", static_cast<double>(d.height)},
                               {"width", static_cast<double>(d.width)},
                               {"font", DescribeFont(out, d.font)},
                               {"kind", d.kind},
                               {"style", out.Text(d.style)},
                               {"controls", controls},
                               {"scripts", dialogScripts}});
  }
  json["dialogs"] = dialogs;
  json["directoryVariables"] = out.Strings(p.directoryVariables);
  json["createDirectories"] = out.Strings(p.createDirectories);

  QJsonArray setupFiles;
  for (const auto& f : p.setupFiles) {
    QJsonObject o;
    // ParseSource needs a source, so a description read back needs an entry in extras for each
    // file.
    if (auto it = extras.setupSources.find(f.member); it != extras.setupSources.end()) {
      o["source"] = QString::fromStdString(it->second);
    }
    o["member"] = static_cast<double>(f.member);
    // Setup file records hold no date, so it is written only when extras has one for this member.
    if (auto it = extras.setupDates.find(f.member); it != extras.setupDates.end()) o["date"] = DescribeDate(it->second);
    DescribeFileFields(out, f.file, o);
    setupFiles.append(o);
  }
  json["setupFiles"] = setupFiles;

  QJsonArray groups;
  for (const auto& g : p.installFiles.groups) {
    QJsonObject o;
    for (int t = 0; t < 5; ++t) o[kGroupFields[t]] = out.Text(g.texts[t]);
    groups.append(o);
  }
  QJsonArray installFiles;
  for (const auto& f : p.installFiles.files) {
    QJsonObject o;
    if (auto it = extras.installSources.find(f.member); it != extras.installSources.end()) {
      o["source"] = QString::fromStdString(it->second);
    }
    o["member"] = static_cast<double>(f.member);
    // Install file records carry their own date, so it is always written.
    o["date"] = DescribeDate(f.dosDate);
    o["size"] = static_cast<double>(f.size);
    o["value1"] = static_cast<double>(f.value1);
    o["value2"] = static_cast<double>(f.value2);
    DescribeFileFields(out, f.file, o);
    installFiles.append(o);
  }
  json["install"] = QJsonObject{{"destination", out.Text(p.installFiles.destination)},
                                {"mainDeviceFile", out.Text(p.installFiles.mainDeviceFile)},
                                {"deviceGroups", groups},
                                {"files", installFiles}};

  QJsonArray shortcuts;
  for (const auto& s : p.shortcuts) {
    shortcuts.append(QJsonObject{{"name", out.Text(s.name)},
                                 {"target", out.Text(s.target)},
                                 {"arguments", out.Text(s.arguments)},
                                 {"description", out.Text(s.description)},
                                 {"showCommand", static_cast<double>(s.showCommand)},
                                 {"folder", out.Text(s.folder)},
                                 {"iconFile", out.Text(s.iconFile)},
                                 {"iconIndex", static_cast<double>(s.iconIndex)},
                                 {"options", s.options},
                                 {"text1", out.Text(s.texts[0])},
                                 {"text2", out.Text(s.texts[1])},
                                 {"component", out.Text(s.texts[2])},
                                 {"condition", out.Text(s.texts[3])}});
  }
  json["shortcuts"] = shortcuts;
  QJsonArray registry;
  for (const auto& r : p.regChanges) registry.append(DescribeRegChange(out, r));
  json["registry"] = registry;
  QJsonArray builds;
  for (const auto& b : p.deviceBuilds) {
    builds.append(QJsonObject{{"name", out.Text(b.name)},
                              {"excludedPlatforms", out.Text(b.excludedPlatforms)},
                              {"processors", static_cast<double>(b.processorSet)},
                              {"extraProcessors", static_cast<double>(b.extraProcessorSet)},
                              {"minVersion", out.Text(b.minVersion)},
                              {"maxVersion", out.Text(b.maxVersion)}});
  }
  json["deviceBuilds"] = builds;
  return json;
}

}  // namespace setupbuild
