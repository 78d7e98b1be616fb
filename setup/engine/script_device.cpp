// The script's device commands, through the device link. Each first makes sure of the
// connection; without a device, text results are empty, "1"/"0" results are "0" (the OS
// version "0"), and file and key operations do nothing.
#include "platform/text/text.h"
#include "setup/engine/interpreter.h"

namespace setup::engine {

namespace text = platform::text;
using package::ScriptCommand;

namespace {

// Root handles in the form DeviceLink::OpenDeviceKey takes; DeviceRoot picks one of the three from
// the script's root name.
constexpr std::uint32_t kClassesRoot = 0x80000000;
constexpr std::uint32_t kCurrentUser = 0x80000001;
constexpr std::uint32_t kLocalMachine = 0x80000002;
// Value types compared with DeviceValueType's answer in DEVICE REGISTRY READ; a value of any other
// type gives the script's default text instead.
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegDword = 4;

std::u16string Decimal(std::uint64_t v) { return text::AsciiToWide(std::to_string(v)); }

// Names match exactly and with case, so "hkey_local_machine" or a misspelt name lands on the
// current-user root instead of failing.
std::uint32_t DeviceRoot(std::u16string_view name) {
  if (name == u"HKEY_CLASSES_ROOT") return kClassesRoot;
  if (name == u"HKEY_LOCAL_MACHINE") return kLocalMachine;
  return kCurrentUser;  // any other name, HKEY_CURRENT_USER included
}

// Strips at most one backslash at each end: "\Software\Demo\" becomes "Software\Demo", while
// "\\Software" keeps one leading backslash.
std::u16string KeyPath(std::u16string key) {
  if (!key.empty() && key.back() == u'\\') key.pop_back();
  if (!key.empty() && key.front() == u'\\') key.erase(key.begin());
  return key;
}

// "1234567" as "1,234,567".
std::u16string Grouped(std::uint64_t v) {
  // A comma goes before digit i when the digits left from i are a positive multiple of three: for
  // "1000", i=1 leaves 3, giving "1,000"; "123" gets none because only i=0 leaves 3.
  std::string digits = std::to_string(v), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return text::AsciiToWide(out);
}

}  // namespace

// Result commands store through SetVar into the variable the command names; action commands report
// only through the error code or not at all. The Palm ops and the check op are answered before any
// connection attempt, so they never connect.
void ScriptInterpreter::DeviceCommand(const ScriptCommand& c) {
  DeviceLink& d = *device_;
  // Palm users are the desktop's HotSync part's, not the device's.
  if (c.op == 87) {
    // A negative count from the hook is clamped to 0; no hook also gives "0".
    SetVar(c, Decimal(functions_.palmUserCount ? std::max(functions_.palmUserCount(), 0) : 0));
    return;
  }
  if (c.op == 88) {
    // The 1-based position is the integer value of argument 2.
    SetVar(c, functions_.palmUserName ? functions_.palmUserName(IntegerOf(Arg(c, 2))) : std::u16string());
    return;
  }
  if (c.op == 61) {
    SetVar(c, d.CheckDevice() ? u"1" : u"0");
    return;
  }

  // Make sure of the connection: connected already, else ask, and only when a device
  // answered, connect. Connect may report false and still leave the link connected (the
  // probe named no platform); the operation works then, so what counts is IsConnected.
  bool connected = d.IsConnected();
  // The device is probed only when the link is not already connected.
  if (!connected && d.CheckDevice()) {
    d.Connect(true);
    connected = d.IsConnected();
  }
  // "1" needs both the device's answer and a live connection, so every yes/no result is "0"
  // without a device.
  auto flag = [&](bool value) { return value && connected ? u"1" : u"0"; };
  std::u16string text;
  switch (c.op) {
    case 62: {  // DEVICE OWNER
      const std::u16string which = Arg(c, 2);
      const int w = which == u"NAME" ? 0 : which == u"COMPANY" ? 1 : -1;
      // Only NAME or COMPANY, in upper case, reach the device; any other word gives "" like a
      // failed read.
      SetVar(c, connected && w >= 0 && d.GetOwnerInfo(w, text) ? text : u"");
      break;
    }
    case 63: {  // DEVICE VERSION
      const std::u16string which = Arg(c, 2);
      const int w = which == u"MAJOR" ? 0 : which == u"MINOR" ? 1 : which == u"FULL" ? 2 : -1;
      SetVar(c, connected && w >= 0 && d.GetOSVersion(w, text) ? text : u"0");
      break;
    }
    case 64:
      if (connected) d.RunDeviceProgram(Arg(c, 1), Arg(c, 2));
      break;
    case 65: {  // DEVICE FILE INFO
      const std::u16string what = Arg(c, 3);
      const int w = what == u"EXISTENCE" ? 0 : what == u"EXTENSION" ? 1 : what == u"NAME" ? 2 : what == u"PATH" ? 3
                    : what == u"SIZE"    ? 4 : -1;
      std::uint32_t size = 0;
      // The link fills size only for SIZE; the other kinds answer through text.
      const bool ok = connected && w >= 0 && d.DeviceFileInfo(Arg(c, 2), w, text, size);
      if (w == 0) {
        // EXISTENCE gives "1" or "0"; every other kind gives "" on failure.
        SetVar(c, flag(ok));
      } else if (w == 4) {
        SetVar(c, ok ? Decimal(size) : u"");
      } else if (w == 3) {
        // The folder without its trailing backslash.
        if (ok && !text.empty() && text.back() == u'\\') text.pop_back();
        SetVar(c, ok ? text : u"");
      } else {
        SetVar(c, ok ? text : u"");
      }
      break;
    }
    case 66: {  // DEVICE FIND
      std::u16string folder = Arg(c, 3);
      // One trailing backslash is dropped before joining, so folder "\Windows\" and name "a.exe"
      // give "\Windows\a.exe"; an empty folder gives "\a.exe".
      if (!folder.empty() && folder.back() == u'\\') folder.pop_back();
      SetVar(c, flag(connected && d.DevicePathExists(folder + u"\\" + Arg(c, 2))));
      break;
    }
    case 67:
      if (connected) d.CreateDeviceDir(Arg(c, 1));
      break;
    case 68:
      if (connected) d.RemoveDeviceDir(Arg(c, 1));
      break;
    case 69:  // DEVICE FILE OPEN
      // The signature is the integer value of argument 3 taken as 32 bits, so "-1" becomes
      // 0xFFFFFFFF.
      SetVar(c, connected && d.OpenDeviceFile(Arg(c, 2), static_cast<std::uint32_t>(IntegerOf(Arg(c, 3)))) ? u"OK"
                                                                                                          : u"ERROR");
      break;
    case 70:
    case 71: {  // DEVICE FILE WRITE (LINE)
      // Without an open file the error code becomes "1", no bytes move and no variable is set.
      if (!connected || !d.HasOpenDeviceFile()) {
        SetErrorCode(u"1");
        break;
      }
      std::string bytes = Ansi(Arg(c, 1));
      if (c.op == 71) bytes += "\r\n";
      // Each write seeks to the end first (origin 1, offset 0), so writes append even after reads
      // moved the position.
      if (!d.SeekDeviceFile(1, 0) || !d.WriteDeviceFile(bytes)) SetErrorCode(u"1");
      break;
    }
    case 72: {  // DEVICE FILE READ
      if (!connected || !d.HasOpenDeviceFile()) {
        SetErrorCode(u"1");
        break;
      }
      const std::int32_t count = IntegerOf(Arg(c, 2));
      // A count of zero or less reads nothing and yields "EOF" without setting the error code.
      auto bytes = count > 0 ? d.ReadDeviceFile(static_cast<std::uint32_t>(count)) : std::optional<std::string>("");
      if (!bytes) SetErrorCode(u"1");
      // A failed read sets the error code and still stores "EOF"; a short read near the end stores
      // the bytes it got.
      SetVar(c, bytes && !bytes->empty() ? FromAnsi(*bytes) : u"EOF");
      break;
    }
    case 73: {  // DEVICE FILE READ LINE
      if (!connected || !d.HasOpenDeviceFile()) {
        SetErrorCode(u"1");
        break;
      }
      std::string line;
      bool sawAnything = false;
      // Reads one byte at a time up to a CR; a lone LF stays in the line. For "ab\r\ncd" the first
      // call gives "ab" and leaves the position at 'c'.
      while (true) {
        auto one = d.ReadDeviceFile(1);
        if (!one) {
          SetErrorCode(u"1");
          break;
        }
        if (one->empty()) break;
        // A bare "\r\n" sets this, so an empty line yields "" and only a read at the very end
        // yields "EOF".
        sawAnything = true;
        if ((*one)[0] != '\r') {
          line += (*one)[0];
          continue;
        }
        auto next = d.ReadDeviceFile(1);
        // The byte after a CR is consumed when it is LF; any other byte is stepped back over from
        // the current position so the next line starts with it.
        if (next && !next->empty() && (*next)[0] != '\n') d.SeekDeviceFile(2, -1);  // put it back
        break;
      }
      SetVar(c, sawAnything ? FromAnsi(line) : u"EOF");
      break;
    }
    case 74:
      if (connected) d.CloseDeviceFile();
      break;
    case 75: {  // DEVICE REGISTRY READ
      std::optional<std::u16string> result;
      // When the key cannot be opened the result is "", not the default in argument 5.
      if (connected && d.OpenDeviceKey(DeviceRoot(Arg(c, 2)), KeyPath(Arg(c, 3)))) {
        const std::u16string name = Arg(c, 4);
        const std::uint32_t type = d.DeviceValueType(name);
        std::uint32_t number = 0;
        // A failed read falls through to the default as well.
        if (type == kRegSz && d.ReadDeviceString(name, text))
          result = text;
        else if (type == kRegDword && d.ReadDeviceInteger(name, number))
          result = Decimal(number);
        else
          result = Arg(c, 5);
        d.CloseDeviceKey();
      }
      SetVar(c, result ? *result : u"");
      break;
    }
    case 76: {  // DEVICE REGISTRY WRITE
      if (!connected || !d.OpenDeviceKey(DeviceRoot(Arg(c, 1)), KeyPath(Arg(c, 2)))) break;
      const std::u16string name = Arg(c, 3), data = Arg(c, 4);
      // At most ten characters keeps v within 64 bits (9,999,999,999 at most) before the 32-bit
      // check.
      bool digits = !data.empty() && data.size() <= 10;
      std::uint64_t v = 0;
      for (char16_t ch : data) {
        if (ch < u'0' || ch > u'9') digits = false;
        v = v * 10 + static_cast<unsigned>(ch - u'0');
      }
      // "4294967295" is written as a DWORD, while "4294967296", "-1" or "" become strings; leading
      // zeros pass, so "007" writes 7.
      if (digits && v <= 0xFFFFFFFFu)
        d.WriteDeviceInteger(name, static_cast<std::uint32_t>(v));
      else
        d.WriteDeviceString(name, data);
      d.CloseDeviceKey();
      break;
    }
    case 77: {  // DEVICE REGISTRY DELETE
      const std::uint32_t root = DeviceRoot(Arg(c, 1));
      const std::u16string key = KeyPath(Arg(c, 2)), name = Arg(c, 3);
      if (!connected || !d.OpenDeviceKey(root, key)) break;
      const bool exists = d.DeviceValueExists(name);
      if (exists) d.DeleteDeviceValue(name);
      d.CloseDeviceKey();
      // With an empty name and no unnamed value, the whole key is deleted after it is closed; an
      // empty key path never is, so a root cannot be removed this way.
      if (!exists && name.empty() && !key.empty()) d.DeleteDeviceKey(root, key);
      break;
    }
    case 78:
      if (connected) d.CopyDeviceFile(Arg(c, 1), Arg(c, 2));
      break;
    case 79:
      if (connected) d.UploadFile(Arg(c, 1), Arg(c, 2));
      break;
    case 80:
      if (connected) d.DownloadFile(Arg(c, 1), Arg(c, 2));
      break;
    case 81:
      if (connected) d.DeleteDeviceFile(Arg(c, 1));
      break;
    case 82:
      SetVar(c, flag(connected && d.IsAppInstalled(variables_.Expand(u"%CompanyName%"),
                                                   variables_.Expand(u"%SoftwareName%"))));
      break;
    case 83:
      SetVar(c, connected && d.FindDeviceBuild(text) ? text : u"");
      break;
    case 84:
      SetVar(c, connected ? d.ProcessorName(d.GetProcessorType()) : u"");
      break;
    case 85:
      SetVar(c, flag(connected && d.BuildHasExtraProcessor()));
      break;
    case 86: {  // DEVICE FREE SPACE
      std::uint32_t bytes = 0;
      // Only "STRING" in upper case asks for grouped digits, e.g. 1234567 as "1,234,567"; any
      // other word gives plain digits.
      if (connected && d.GetFreeStoreSpace(bytes))
        SetVar(c, Arg(c, 2) == u"STRING" ? Grouped(bytes) : Decimal(bytes));
      else
        SetVar(c, u"");
      break;
    }
    case 108:
      SetVar(c, connected ? d.DeviceSerial() : u"");
      break;
    case 109:
      SetVar(c, flag(connected && d.IsXScale()));
      break;
    default:
      PassToWizard(c);  // 61..88 has no other codes; kept for safety
  }
}

}  // namespace setup::engine
