/*
 * Builds a reference package by hand. Bytes appends little-endian integers, doubles,
 * NUL-terminated strings and scrambled script texts to one string. HandMadePackage writes an
 * 18-entry offset table, then eighteen sections, then a 12-byte trailer. It records each section's
 * start as it goes and patches the table last, so no section size is needed in advance.
 * FixtureDescription fills the two 69-message lists into kFixtureDescription.
 */
#pragma once
// A small package written byte by byte, field after field, as the format lays it out. The
// package reader is checked against it, and the builder must write exactly these bytes from
// kFixtureDescription (with the files "hi.txt" = "hi" and "datum.bin" = "datum").
#include <cstdint>
#include <map>
#include <string>

namespace fixture {

// Little-endian fields appended one by one.
class Bytes {
 public:
  // Every other writer ends here, and returning *this lets fields chain in call order.
  Bytes& u8(std::uint8_t v) { data += static_cast<char>(v); return *this; }
  Bytes& u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  // Low half first, each half low byte first, so u32(0x01000000) appends 00 00 00 01.
  Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // Written as two's-complement bits, so i32(-3) appends FD FF FF FF.
  Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Bytes& f64(double v) {
    std::uint64_t bits;
    // Copies the bit pattern rather than converting the value, and the eight bytes go out low byte
    // first.
    __builtin_memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(bits >> (8 * i)));
    return *this;
  }
  // NUL-terminated, so str("") is a single zero byte and empty4 writes four of them.
  Bytes& str(const std::string& s) { data += s; data += '\0'; return *this; }
  Bytes& raw(const std::string& s) { data += s; return *this; }
  // A script text: length, then the bytes XORed with "kvr-glandu".
  Bytes& scr(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size()));
    static const char key[] = "kvr-glandu";
    // The key array holds ten characters plus its NUL, and i % 10 stays within the ten. XORing
    // twice restores the text, and the length written first is that of the plain text.
    for (std::size_t i = 0; i < s.size(); ++i) data += static_cast<char>(s[i] ^ key[i % 10]);
    return *this;
  }
  Bytes& empty4() { return str("").str("").str("").str(""); }
  Bytes& font(const std::string& face, std::uint32_t size, std::uint32_t color, std::uint8_t style, std::uint8_t charset) {
    return str(face).u32(size).u32(color).u8(style).u8(charset);
  }
  std::size_t size() const { return data.size(); }
  // Overwrites in place, so at + 4 must not exceed size().
  void patch32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  std::string data;
};

// A DOS date sits in the high half: years since 1980 from bit 9, month from bit 5, then day. A DOS
// time sits in the low half: hour from bit 11, minute from bit 5, then seconds halved, so kDate2's
// 29 means 58 seconds.
inline constexpr std::uint32_t kDate1 = (((2024 - 1980) << 9 | 5 << 5 | 1) << 16) | (12 << 11 | 0 << 5 | 0);   // 2024-05-01 12:00:00
inline constexpr std::uint32_t kDate2 = (((2023 - 1980) << 9 | 12 << 5 | 31) << 16) | (23 << 11 | 59 << 5 | 29);  // 2023-12-31 23:59:58

inline std::string Message(int n) { return "m" + std::to_string(n); }

// The bare package (offsets count from its first byte).
inline std::string HandMadePackage() {
  Bytes b;
  std::map<int, std::uint32_t> at;
  // Eighteen four-byte offsets stay zero until the loop at the end writes at[s] into entry s.
  b.raw(std::string(72, '\0'));  // section table, patched below

  at[0] = b.size();
  // Section 0, the header. Versions put the major in the top byte and the minor in the next, so
  // "1.0.0" is 0x01000000. The two Windows bounds add a u16 service pack, and 512 = 0x0200.
  b.u8(0)
      .str("Demo")
      .str("ACME")
      .str("%ProgramFilesDir%\\%CompanyName%\\%SoftwareName%")
      .str("%SoftwareName%")
      .str("A demo")
      .str("main").str("main, extras").str("")
      .u8(4).u32(16).u32(64)                                    // 800x600, 16 bits, 64 MB
      .u32(0x01000000).u32(0)                                   // two plain versions
      .u32(0x05000000).u16(0x0200)                              // Windows 5.0 SP2 at least
      .u32(0x06010000).u16(0)                                   // at most 6.1
      .str("%CompanyName% %SoftwareName%").str("2.0.").str("me").str("about").str("help").str("update");

  at[1] = b.size();
  // The language count, then for each language its name, id, default byte and exactly 69 messages.
  b.u32(2);
  b.str("English").u32(1033).u8(1);
  for (int i = 0; i < 69; ++i) b.str(Message(i));
  b.str("Deutsch").u32(1031).u8(0);
  for (int i = 0; i < 69; ++i) b.str("d" + std::to_string(i));

  at[2] = b.size();
  // The description's color 16711680 is 0x00FF0000, and its gradientColor 128 is 0x80.
  b.str("back.bmp").str("%SoftwareName% Setup").str("").u8(0).u32(0x00FF0000).u32(0x00000080).u8(1).u8(0)
      .str("splash.bmp").font("Tahoma", 8, 0, 1, 1).str("");

  at[3] = b.size();
  // Seven flag bytes, of which the two set match the description's two true flags.
  b.u8(0).u8(1).u8(0).u8(0).u8(0).u8(1).u8(0);

  at[4] = b.size();
  // The u8(1) before the key is the root the description calls HKEY_CURRENT_USER, and the last
  // u8(1) is removeTrailingBackslash.
  b.u32(1).str("%Serial%")
      .u8(1).str("Software\\ACME\\Demo").u32(0).str("Serial").str("none").u16(0).empty4()
      .u8(1);

  at[5] = b.size();
  b.u32(2);
  b.u8(0).u8(1).u8(2).str("Welcome to %SoftwareName%").font("Arial", 24, 0x00FFFFFF, 1, 0).u32(7).u8(0);
  b.u8(1).u8(0).u8(0).str("logo.bmp").u32(9).u8(1);

  at[6] = b.size();
  // Install size 5 and progress factor 20.0 as a double, then the components and the conduits,
  // each list led by its count.
  b.u32(5).f64(20.0);
  b.u32(1).str("main").str("Main files").str("").u32(1).u32(0).u32(0);
  b.u32(1).str("ABCD").u8(0).str("cond.dll").str("dir").str("db").str("file").str("Demo").str("info").u8(2)
      .str("mod").u8(0).str("");

  at[7] = b.size();
  b.u32(1).str("one");

  at[8] = b.size();
  // start: SET and a conditional MESSAGE; the other six lists are empty.
  b.u32(2);
  // The count of commands, then for each command a plain u32 op, its stored arguments (three for
  // both SET, 56, and MESSAGE, 1) and its condition, all as scrambled texts.
  b.u32(56).scr("%A%").scr("x").scr("0").scr("");
  b.u32(1).scr("Cap").scr("say \"hi\"").scr("INFORMATION").scr("%A%=x|");
  // There are seven global lists in all, and only the first holds commands.
  for (int i = 0; i < 6; ++i) b.u32(0);

  at[9] = b.size();
  b.u32(1);
  // 0x80000008 is -2147483640 as a signed value, which is how the description and the control's
  // font text both write it.
  b.str("Welcome").str("Hello").u32(300).u32(400).font("Tahoma", 8, 0x80000008, 0, 1).u8(0).str("");
  b.u32(2);
  // A label (kind 1): its position, three texts, then one command, op 16, with no stored
  // arguments.
  b.u8(1).str("").u8(0).u32(10).u32(20).u32(13).u32(200).str("Hello %SoftwareName%").str("Arial|8|-2147483640|0|1|").str("1")
      .u32(1).u32(16).scr("");                                   // NEXT_DIALOG
  b.u8(10).str("").u8(0).u32(0).u32(50).u32(2).u32(400).u32(0);  // a line: no texts, empty script
  // The dialog has four script lists, and only the fourth, the leaving script, holds a command: op
  // 23.
  b.u32(0).u32(0).u32(0).u32(1).u32(23).scr("");                 // leaving: INSTALL

  at[10] = b.size();
  b.u32(1).str("%InstallDir%\\");
  b.u32(1).str("%ProgramGroupDir%");

  at[11] = b.size();
  b.u32(1).u32(0)
      .str("hi.txt").str("%TempSetupDir%\\").u8(0).u16(0).str("").u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).str("").u8(0).empty4();

  at[12] = b.size();
  b.u32(1).str("%InstallDir%\\").str("demo.cab");
  b.str("Extras").str("Extra files").str("%InstallDir%\\").str("extra.cab").str("");
  b.u32(1).u32(0).u32(0).u32(0).u32(kDate2).u32(5)
      .str("datum.bin").str("%InstallDir%\\").u8(0).u16(3).str("").u8(8).u8(0).u8(0).u8(0).u8(0).u8(0).str("").u8(0)
      .str("").str("").str("main").str("");

  at[13] = b.size();
  b.u32(1).str("Demo").str("%InstallDir%\\datum.bin").str("").str("Runs the demo").u32(1).str("%ProgramGroupDir%")
      .str("").u32(0).u16(0).str("").str("").str("main").str("");

  at[14] = b.size();
  b.u32(1).u8(2).str("Software\\ACME\\Demo").u32(1).str("Path").str("%InstallDir%").u16(0).str("").str("").str("").str("");

  at[15] = b.size();
  // This byte marks a setup archive as present, so the archive starts one byte after the section
  // offset.
  b.u8(1);
  b.u32(12).raw("Quillon 2002").u32(2).u32(1);
  b.i32(-3).u32(0);
  // In both archives the i32 before a member's bytes is minus their length: -2 before "hi" and -5
  // before "datum".
  b.u32(0).u32(kDate1).raw("qLNZ").i32(-2).raw("hi").i32(-4);
  // -2 is the tag that ends an archive.
  b.i32(-2);

  at[16] = b.size();
  b.u32(12).raw("Quillon 2002").u32(5).u32(1);
  b.i32(-3).u32(0);
  b.u32(0).u32(kDate2).raw("qLNZ").i32(-5).raw("datum").i32(-4);
  b.i32(-2);

  at[17] = b.size();
  // The description's processors 514 and 512 are 0x0202 and 0x0200.
  b.u32(1).str("demo.cab").str("Palm PC").u32(0x0202).u32(0x0200).str("3.0").str("4.20");

  // Trailer: header offset 0, the install archive's offset at[16], then the magic value.
  b.u32(0).u32(at[16]).u32(0x004E4C66);
  // Entry s of the table sits at byte 4 * s.
  for (int s = 0; s < 18; ++s) b.patch32(4 * s, at[s]);
  return b.data;
}

// The same package as a builder description.
inline constexpr const char* kFixtureDescription = R"json({
  "product": {"softwareName": "Demo", "companyName": "ACME", "description": "A demo",
              "setupTypes": ["main", "main, extras", ""], "versionText": "2.0.", "contact": "me",
              "aboutUrl": "about", "helpUrl": "help", "updateUrl": "update"},
  "requirements": {"screenSize": 4, "colorDepth": 16, "memory": 64},
  "versions": {"first": "1.0.0", "windowsMin": {"version": "5.0.0", "servicePack": 512},
               "windowsMax": {"version": "6.1.0"}},
  "appearance": {"backgroundImage": "back.bmp", "windowTitle": "%SoftwareName% Setup", "color": 16711680,
                 "gradientColor": 128, "windowMode": 1, "splashBitmap": "splash.bmp",
                 "font": {"face": "Tahoma", "size": 8, "style": 1, "charset": 1}},
  "flags": {"backgroundWindow": true, "registerUninstaller": true},
  "languages": [{"name": "English", "id": 1033, "default": true, "messages": @EN@},
                {"name": "Deutsch", "id": 1031, "messages": @DE@}],
  "variables": [{"name": "%Serial%", "registry": {"root": "HKEY_CURRENT_USER", "key": "Software\\ACME\\Demo",
                 "valueName": "Serial", "data": "none"}, "removeTrailingBackslash": true}],
  "backgroundItems": [
    {"kind": "text", "option1": 1, "option2": 2, "text": "Welcome to %SoftwareName%",
     "font": {"face": "Arial", "size": 24, "color": 16777215, "style": 1}, "value": 7},
    {"kind": "image", "file": "logo.bmp", "value": 9, "flag": 1}],
  "components": [{"name": "main", "description": "Main files", "value1": 1}],
  "conduits": [{"creator": "ABCD", "conduit": "cond.dll", "directory": "dir", "remoteDatabase": "db", "file": "file",
                "name": "Demo", "information": "info", "priority": 2, "module": "mod"}],
  "stringList": ["one"],
  "scripts": {"start": ["SET \"%A%\" \"x\" \"0\"", "MESSAGE \"Cap\" \"say \"\"hi\"\"\" \"INFORMATION\" WHEN \"%A%=x|\""]},
  "dialogs": [{"name": "Welcome", "title": "Hello", "height": 300, "width": 400,
               "font": {"face": "Tahoma", "size": 8, "color": -2147483640, "charset": 1},
               "controls": [
                 {"kind": "label", "left": 10, "top": 20, "height": 13, "width": 200,
                  "texts": ["Hello %SoftwareName%", "Arial|8|-2147483640|0|1|", "1"], "script": ["NEXT_DIALOG"]},
                 {"kind": "line", "top": 50, "height": 2, "width": 400}],
               "scripts": {"leaving": ["INSTALL"]}}],
  "directoryVariables": ["%InstallDir%\\"],
  "createDirectories": ["%ProgramGroupDir%"],
  "setupFiles": [{"source": "hi.txt", "date": "2024-05-01 12:00:00"}],
  "install": {"mainDeviceFile": "demo.cab",
              "deviceGroups": [{"name": "Extras", "description": "Extra files", "destination": "%InstallDir%\\",
                                "cabFiles": "extra.cab"}],
              "files": [{"source": "datum.bin", "date": "2023-12-31 23:59:58", "optionWord": 3,
                         "optionBytes": [8], "component": "main"}]},
  "shortcuts": [{"name": "Demo", "target": "%InstallDir%\\datum.bin", "description": "Runs the demo",
                 "showCommand": 1, "folder": "%ProgramGroupDir%", "component": "main"}],
  "registry": [{"root": "HKEY_LOCAL_MACHINE", "key": "Software\\ACME\\Demo", "type": 1, "valueName": "Path",
                "data": "%InstallDir%"}],
  "deviceBuilds": [{"name": "demo.cab", "excludedPlatforms": "Palm PC", "processors": 514, "extraProcessors": 512,
                    "minVersion": "3.0", "maxVersion": "4.20"}]
})json";

// kFixtureDescription with its message lists filled in.
inline std::string FixtureDescription() {
  std::string en = "[", de = "[";
  for (int i = 0; i < 69; ++i) {
    // A comma comes before every item but the first, giving ["m0", "m1", ...].
    en += (i ? ", \"" : "\"") + Message(i) + "\"";
    de += (i ? ", \"d" : "\"d") + std::to_string(i) + "\"";
  }
  en += "]";
  de += "]";
  std::string json = kFixtureDescription;
  // Each placeholder is four characters long and occurs once, so one replace per list puts the
  // array in its place.
  json.replace(json.find("@EN@"), 4, en);
  json.replace(json.find("@DE@"), 4, de);
  return json;
}

}  // namespace fixture
