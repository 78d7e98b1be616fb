// Describing a package read back from an installer in the JSON of the description.
#include <cstdio>

#include "platform/fs/filetime.h"
#include "platform/text/hex.h"
#include "platform/text/text.h"
#include "tools/setupbuild/description.h"
#include "tools/setupbuild/description_names.h"
#include "tools/setupbuild/script_source.h"

namespace setupbuild {

namespace pk = setup::package;
using namespace names;

namespace {

// Out keeps one package code page and turns the package's byte strings into UTF-8. DescribePackage
// makes a single Out and passes it to every Describe helper, so every text in the description is
// decoded with the same code page.
class Out {
 public:
  explicit Out(unsigned codePage) : codePage_(codePage) {}
  // A text of the package (in its code page) as UTF-8.
  std::string Text(const std::string& bytes) const {
    // The conversion has two steps: AnsiToWide decodes the bytes in codePage_, and WideToUtf8 then
    // encodes the wide text again as UTF-8.
    return platform::text::WideToUtf8(platform::text::AnsiToWide(bytes, codePage_));
  }
  // Converts each string in order. An empty list gives an empty JSON array, not null.
  Json Strings(const std::vector<std::string>& list) const {
    Json a = Json::array();
    for (const auto& s : list) a.push_back(Text(s));
    return a;
  }

 private:
  unsigned codePage_;
};

// A byte of 0 or 1 becomes false or true. Any other value stays a number, so a byte of 2 is
// written as 2 and is not folded into true.
Json Flag(std::uint8_t value) { return value <= 1 ? Json(value == 1) : Json(value); }

// The top 8 bits are the first part, the next 8 bits the second, and the low 16 bits the third.
// For example, 0x05010A28 gives 5, 1 and 0x0A28 = 2600, so the text is "5.1.2600".
std::string VersionText(std::uint32_t v) {
  return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string(v & 0xFFFF);
}

// Only the face name is text and goes through the code page. Size, color, style and charset are
// copied as numbers.
Json DescribeFont(const Out& out, const pk::FontBlock& f) {
  return {{"face", out.Text(f.face)},
          {"size", f.size},
          {"color", f.color},
          {"style", f.style},
          {"charset", f.charset}};
}

// Root values 0 to 2 are written by name from kRootNames, and any other root stays numeric (5 is
// written as 5). The four entries of texts map to text1, text2, component and condition.
Json DescribeRegChange(const Out& out, const pk::TSetupRegChange& r) {
  return {{"root", r.root < 3 ? Json(kRootNames[r.root]) : Json(r.root)},
          {"key", out.Text(r.key)},
          {"type", r.type},
          {"valueName", out.Text(r.valueName)},
          {"data", out.Text(r.data)},
          {"options", r.options},
          {"text1", out.Text(r.texts[0])},
          {"text2", out.Text(r.texts[1])},
          {"component", out.Text(r.texts[2])},
          {"condition", out.Text(r.texts[3])}};
}

// Gives one formatted line per command, in list order. An empty list gives an empty array.
Json DescribeScript(const Out& out, const pk::ScriptList& list) {
  Json lines = Json::array();
  for (const auto& command : list) {
    // Each command is copied before its arguments and condition are converted, so the package
    // passed in is left unchanged and FormatScriptLine sees UTF-8 text.
    pk::ScriptCommand utf8 = command;
    for (auto& arg : utf8.args) arg = out.Text(arg);
    utf8.condition = out.Text(utf8.condition);
    lines.push_back(FormatScriptLine(utf8));
  }
  return lines;
}

// Fills the caller's object instead of returning a new one. Setup and install file entries can
// then put their own member, date and source keys beside these fields.
void DescribeFileFields(const Out& out, const pk::TSetupFile& f, Json& o) {
  o["name"] = out.Text(f.name);
  o["destination"] = out.Text(f.destination);
  o["kind"] = f.kind;
  o["optionWord"] = f.optionWord;
  o["text1"] = out.Text(f.text1);
  // optionBytes is written as an array of numbers, one per byte.
  Json bytes = Json::array();
  for (auto b : f.optionBytes) bytes.push_back(b);
  o["optionBytes"] = bytes;
  o["text2"] = out.Text(f.text2);
  o["flag"] = f.flag;
  o["text3"] = out.Text(f.texts[0]);
  o["text4"] = out.Text(f.texts[1]);
  o["component"] = out.Text(f.texts[2]);
  o["condition"] = out.Text(f.texts[3]);
}

// A date-time that FormatDosDate accepts becomes "YYYY-MM-DD hh:mm:ss". Any packed value it
// rejects, such as a month of 0, is kept as the raw number so it is not lost.
Json DescribeDate(std::uint32_t dosDate) {
  if (auto text = FormatDosDate(dosDate)) return *text;
  return dosDate;
}

void AppendString(const std::string& text, std::string& out) {
  out += '"';
  // The bytes are read as unsigned char. With a signed char, UTF-8 bytes of 0x80 and above would
  // be negative, pass the c < 0x20 test and be escaped one by one.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u";
          out += platform::text::HexNumber(c, 4);
        } else {
          out += static_cast<char>(c);  // UTF-8 as it is
        }
    }
  }
  out += '"';
}

// Pretty-prints with four spaces per level. indent places the children one level deeper, and
// closing lines the bracket up with the level of the value itself: at level 0, members start at
// column 4 and the closing brace sits at column 0. An empty object or array comes out as an
// opening bracket, a newline and the closing bracket.
void AppendValue(const Json& value, int level, std::string& out) {
  const std::string indent(4 * static_cast<std::size_t>(level + 1), ' ');
  const std::string closing(4 * static_cast<std::size_t>(level), ' ');
  if (value.is_object()) {
    out += "{\n";
    std::size_t n = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
      out += indent;
      AppendString(it.key(), out);
      out += ": ";
      AppendValue(it.value(), level + 1, out);
      // n counts the members written so far. Only the member whose count reaches size() ends
      // without a comma, which leaves no trailing comma.
      out += ++n == value.size() ? "\n" : ",\n";
    }
    out += closing + "}";
  } else if (value.is_array()) {
    out += "[\n";
    std::size_t n = 0;
    for (const auto& item : value) {
      out += indent;
      AppendValue(item, level + 1, out);
      out += ++n == value.size() ? "\n" : ",\n";
    }
    out += closing + "]";
  } else if (value.is_string()) {
    AppendString(value.get_ref<const std::string&>(), out);
  } else {
    // Everything that is not an object, array or string is a scalar, so the library's own compact
    // dump gives its text.
    out += value.dump();  // numbers, booleans, null
  }
}

}  // namespace

// Starts the top-level value at level 0 and ends the text with a newline.
std::string FormatDescription(const Json& json) {
  std::string text;
  AppendValue(json, 0, text);
  return text + "\n";
}

// Builds the description section by section from the package. extras holds the archive-walk
// results keyed by member number: source paths for setup and install files, and dates for setup
// files.
Json DescribePackage(const pk::Package& p, const DumpExtras& extras, unsigned codePage) {
  const Out out(codePage);
  const auto& props = p.properties;
  Json json = Json::object();
  // The code page is written only when it is not UTF-8, so a dump with the default setting has no
  // codePage key.
  if (codePage != platform::text::kCodePageUtf8) json["codePage"] = static_cast<int>(codePage);
  Json presets = Json::array();
  for (const auto& preset : props.setupTypes) presets.push_back(out.Text(preset));
  json["product"] = Json{{"firstByte", props.firstByte},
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
  json["requirements"] = Json{{"screenSize", props.requirements.screenSize},
                                     {"colorDepth", props.requirements.colorDepth},
                                     {"memory", props.requirements.memory}};
  json["versions"] = Json{
      {"first", VersionText(props.versions[0].version)},
      {"second", VersionText(props.versions[1].version)},
      {"windowsMin", Json{{"version", VersionText(props.versions[2].version)}, {"servicePack", props.versions[2].servicePack}}},
      {"windowsMax", Json{{"version", VersionText(props.versions[3].version)}, {"servicePack", props.versions[3].servicePack}}}};
  json["appearance"] = Json{{"backgroundImage", out.Text(props.backgroundImage)},
                                   {"windowTitle", out.Text(props.windowTitle)},
                                   {"text", out.Text(props.appearanceText)},
                                   {"style", props.backgroundStyle},
                                   {"color", props.color},
                                   {"gradientColor", props.gradientColor},
                                   {"windowMode", props.windowMode},
                                   {"option", props.appearanceOption},
                                   {"splashBitmap", out.Text(props.splashBitmap)},
                                   {"font", DescribeFont(out, props.font)},
                                   {"text2", out.Text(props.appearanceText2)}};
  Json flags = Json::object();
  // Writes one key per flag index, named by kFlagNames. Flag shows 0 and 1 as booleans.
  for (int i = 0; i < pk::kFlagCount; ++i) flags[kFlagNames[i]] = Flag(p.flags[i]);
  json["flags"] = flags;

  auto messages = [&out](const pk::TSetupMessage& set) {
    Json a = Json::array();
    for (const auto& m : set) a.push_back(out.Text(m));
    return a;
  };
  // Without a language list, the single message set goes under a top-level "messages" key beside
  // an empty "languages" array. With a list, each language carries its own messages and there is
  // no top-level "messages" key.
  if (p.languages.languages.empty()) {
    json["languages"] = Json::array();
    json["messages"] = messages(p.languages.single);
  } else {
    Json languages = Json::array();
    for (const auto& l : p.languages.languages) {
      languages.push_back(Json{{"name", out.Text(l.name)},
                                   {"id", l.id},
                                   {"default", Flag(l.isDefault)},
                                   {"messages", messages(l.messages)}});
    }
    json["languages"] = languages;
  }

  Json variables = Json::array();
  for (const auto& v : p.variables) {
    variables.push_back(Json{{"name", out.Text(v.name)},
                                 {"registry", DescribeRegChange(out, v.source)},
                                 {"removeTrailingBackslash", Flag(v.removeTrailingBackslash)}});
  }
  json["variables"] = variables;

  Json backItems = Json::array();
  for (const auto& item : p.backItems) {
    // Kind 0 is written as "text" and kind 1 as "image". Other kinds stay numeric.
    Json o{{"kind", item.kind == 0 ? Json("text") : item.kind == 1 ? Json("image") : Json(item.kind)},
                  {"option1", item.option1},
                  {"option2", item.option2},
                  {"value", item.value},
                  {"flag", item.flag}};
    // Only kind 0 has a font and writes its string as "text". Every other kind, unknown numbers
    // included, writes the same string as "file".
    if (item.kind == 0) {
      o["text"] = out.Text(item.text);
      o["font"] = DescribeFont(out, item.font);
    } else {
      o["file"] = out.Text(item.text);
    }
    backItems.push_back(o);
  }
  json["backgroundItems"] = backItems;

  json["installSize"] = p.install.installSize;
  Json components = Json::array();
  for (const auto& c : p.install.components) {
    components.push_back(Json{{"name", out.Text(c.name)},
                                  {"description", out.Text(c.description)},
                                  {"text", out.Text(c.text)},
                                  {"value1", c.value1},
                                  {"value2", c.value2},
                                  {"archiveOffset", c.archiveOffset}});
  }
  json["components"] = components;
  Json conduits = Json::array();
  for (const auto& c : p.install.conduits) {
    conduits.push_back(Json{{"creator", out.Text(c.creator)},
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

  Json scripts = Json::object();
  // Writes the seven global scripts, each keyed by its name in kGlobalScriptNames at the same
  // index.
  for (int i = 0; i < 7; ++i) scripts[kGlobalScriptNames[i]] = DescribeScript(out, p.globalScripts[i]);
  json["scripts"] = scripts;

  Json dialogs = Json::array();
  for (const auto& d : p.dialogs) {
    Json controls = Json::array();
    for (const auto& c : d.controls) {
      Json texts = Json::array();
      // Only as many texts as StoredControlTextCount gives for this kind are written. Later
      // entries of c.texts are left out.
      for (int i = 0; i < pk::StoredControlTextCount(c.kind); ++i) texts.push_back(out.Text(c.texts[i]));
      // Kinds 1 to 14 are written by name from kControlKinds. Kind 0 and anything above 14 stay
      // numeric.
      controls.push_back(Json{
          {"kind", c.kind >= 1 && c.kind <= 14 ? Json(kControlKinds[c.kind]) : Json(c.kind)},
          {"variable", out.Text(c.variable)},
          {"subKind", c.subKind},
          {"left", c.left},
          {"top", c.top},
          {"height", c.height},
          {"width", c.width},
          {"texts", texts},
          {"script", DescribeScript(out, c.script)}});
    }
    Json dialogScripts = Json::object();
    // Writes each dialog's four scripts, keyed by kDialogScriptNames.
    for (int i = 0; i < 4; ++i) dialogScripts[kDialogScriptNames[i]] = DescribeScript(out, d.scripts[i]);
    dialogs.push_back(Json{{"name", out.Text(d.name)},
                               {"title", out.Text(d.title)},
                               {"height", d.height},
                               {"width", d.width},
                               {"font", DescribeFont(out, d.font)},
                               {"kind", d.kind},
                               {"style", out.Text(d.style)},
                               {"controls", controls},
                               {"scripts", dialogScripts}});
  }
  json["dialogs"] = dialogs;
  json["directoryVariables"] = out.Strings(p.directoryVariables);
  json["createDirectories"] = out.Strings(p.createDirectories);

  Json setupFiles = Json::array();
  for (const auto& f : p.setupFiles) {
    Json o = Json::object();
    // A source exists only for members the archive walk recorded, that is, only when DumpInstaller
    // extracted them.
    if (auto it = extras.setupSources.find(f.member); it != extras.setupSources.end()) {
      o["source"] = it->second;
    }
    o["member"] = f.member;
    // Setup entries take their date from the archive walk. Install entries below use the dosDate
    // stored in their own record instead.
    if (auto it = extras.setupDates.find(f.member); it != extras.setupDates.end()) o["date"] = DescribeDate(it->second);
    DescribeFileFields(out, f.file, o);
    setupFiles.push_back(o);
  }
  json["setupFiles"] = setupFiles;

  Json groups = Json::array();
  for (const auto& g : p.installFiles.groups) {
    Json o = Json::object();
    // Writes the five texts of each device group, keyed by kGroupFields.
    for (int t = 0; t < 5; ++t) o[kGroupFields[t]] = out.Text(g.texts[t]);
    groups.push_back(o);
  }
  Json installFiles = Json::array();
  for (const auto& f : p.installFiles.files) {
    Json o = Json::object();
    if (auto it = extras.installSources.find(f.member); it != extras.installSources.end()) {
      o["source"] = it->second;
    }
    o["member"] = f.member;
    o["date"] = DescribeDate(f.dosDate);
    o["size"] = f.size;
    o["value1"] = f.value1;
    o["value2"] = f.value2;
    DescribeFileFields(out, f.file, o);
    installFiles.push_back(o);
  }
  json["install"] = Json{{"destination", out.Text(p.installFiles.destination)},
                                {"mainDeviceFile", out.Text(p.installFiles.mainDeviceFile)},
                                {"deviceGroups", groups},
                                {"files", installFiles}};

  Json shortcuts = Json::array();
  for (const auto& s : p.shortcuts) {
    shortcuts.push_back(Json{{"name", out.Text(s.name)},
                                 {"target", out.Text(s.target)},
                                 {"arguments", out.Text(s.arguments)},
                                 {"description", out.Text(s.description)},
                                 {"showCommand", s.showCommand},
                                 {"folder", out.Text(s.folder)},
                                 {"iconFile", out.Text(s.iconFile)},
                                 {"iconIndex", s.iconIndex},
                                 {"options", s.options},
                                 {"text1", out.Text(s.texts[0])},
                                 {"text2", out.Text(s.texts[1])},
                                 {"component", out.Text(s.texts[2])},
                                 {"condition", out.Text(s.texts[3])}});
  }
  json["shortcuts"] = shortcuts;
  Json registry = Json::array();
  // Registry changes use the same helper as variable sources, so both have identical keys.
  for (const auto& r : p.regChanges) registry.push_back(DescribeRegChange(out, r));
  json["registry"] = registry;
  Json builds = Json::array();
  // The processor sets are copied as they are stored. The other fields are text.
  for (const auto& b : p.deviceBuilds) {
    builds.push_back(Json{{"name", out.Text(b.name)},
                              {"excludedPlatforms", out.Text(b.excludedPlatforms)},
                              {"processors", b.processorSet},
                              {"extraProcessors", b.extraProcessorSet},
                              {"minVersion", out.Text(b.minVersion)},
                              {"maxVersion", out.Text(b.maxVersion)}});
  }
  json["deviceBuilds"] = builds;
  return json;
}

}  // namespace setupbuild
