/*
 * Test helpers around gpsd. NmeaLog writes a fake receiver's NMEA output for a list of fixes. Gpsd
 * starts either gpsfake replaying such a log or a bare gpsd with no device, on a free loopback
 * port that it then waits for. The returned Gpsd owns the program, stops it in its destructor, and
 * gives the "host:port" form that GPSOpenDevice reads from its setting.
 */
#include "platform/gps/testing/gpsd_runner.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace platform::gps::testing {

namespace {

// NMEA framing: the checksum is the XOR of every body character, written as two hex digits after
// '*' and followed by CRLF.
std::string Sentence(const std::string& body) {
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// Writes degrees padded to degreeDigits, then minutes with four decimals, so 52.5 with 2 digits
// gives "5230.0000". The sign is dropped, and callers add N/S or E/W.
std::string Angle(double value, int degreeDigits) {
  double a = std::fabs(value);
  int degrees = static_cast<int>(a);
  char text[32];
  std::snprintf(text, sizeof text, "%0*d%07.4f", degreeDigits, degrees, (a - degrees) * 60.0);
  return text;
}

// Binding to port 0 lets the kernel choose an unused port, which getsockname reads back. The
// socket is then closed so the server can bind that port.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

platform::testing::StartedProgram Start(const std::vector<std::string>& argv) {
  platform::testing::ProgramOptions options;
  // A group of its own: gpsfake starts a gpsd of its own, and both go when the group is ended.
  options.ownProcessGroup = true;
  // The server lives as long as its test; the limit only stops one left by a test that hangs.
  options.timeoutMs = 30 * 60 * 1000;
  return platform::testing::StartProgram(argv, options);
}

// Waits (bounded) until something listens on the port.
void WaitForPort(int port) {
  // At most 100 tries 50 ms apart, about 5 seconds. It returns quietly if nothing comes up.
  for (int i = 0; i < 100; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

std::string NmeaLog(const std::vector<Fix>& fixes) {
  std::string log;
  int second = 0;
  for (const Fix& f : fixes) {
    char time[16];
    // Each fix is one second after the one before, with the seconds wrapping after 59.
    std::snprintf(time, sizeof time, "0500%02d.00", second++ % 60);
    const std::string lat = Angle(f.latitude, 2) + (f.latitude < 0 ? ",S" : ",N");
    const std::string lon = Angle(f.longitude, 3) + (f.longitude < 0 ? ",W" : ",E");
    // Zero satellites writes a report with no fix: quality 0 in GGA, status V in RMC and mode 1 in
    // GSA.
    const bool fix = f.satellites > 0;
    char sats[8];
    std::snprintf(sats, sizeof sats, "%02d", f.satellites);
    log += Sentence(std::string("GPGGA,") + time + "," + lat + "," + lon + "," + (fix ? "1" : "0") + "," + sats +
                    ",1.0,10.0,M,0.0,M,,");
    log += Sentence(std::string("GPRMC,") + time + "," + (fix ? "A" : "V") + "," + lat + "," + lon +
                    ",0.0,0.0,131226,,,A");
    std::string used;
    // GSA has 12 slots for satellites used. The first f.satellites slots get numbers 01, 02, and
    // so on, and the rest stay empty.
    for (int i = 0; i < 12; ++i) {
      char prn[8] = "";
      if (i < f.satellites) std::snprintf(prn, sizeof prn, "%02d", i + 1);
      used += std::string(prn) + ",";
    }
    log += Sentence(std::string("GPGSA,A,") + (fix ? "3" : "1") + "," + used + "2.0,1.0,1.5");
    // GSV lists four satellites per sentence, with at least one sentence. For example, 6
    // satellites give 2 sentences, holding 4 and then 2.
    const int groups = std::max(1, (f.satellites + 3) / 4);
    for (int g = 0; g < groups; ++g) {
      std::string gsv = "GPGSV," + std::to_string(groups) + "," + std::to_string(g + 1) + "," + sats;
      for (int i = g * 4; i < std::min(f.satellites, g * 4 + 4); ++i) {
        char sat[32];
        std::snprintf(sat, sizeof sat, ",%02d,45,%03d,40", i + 1, (i * 40) % 360);
        gsv += sat;
      }
      log += Sentence(gsv);
    }
  }
  return log;
}

Gpsd Gpsd::Replaying(const std::filesystem::path& log) {
  int port = FreePort();
  auto program =
      Start({"/usr/bin/python3", "/usr/bin/gpsfake", "-q", "-P", std::to_string(port), "-c", "0.2", log.string()});
  // Only a running program is waited for; one that failed to start is returned as it is.
  if (program.Running()) WaitForPort(port);
  return Gpsd(std::move(program), port);
}

Gpsd Gpsd::WithoutDevice() {
  int port = FreePort();
  // The pid and port make the control socket path unique to this server.
  std::string socketPath = "/tmp/gpsd-test-" + std::to_string(getpid()) + "-" + std::to_string(port) + ".sock";
  auto program = Start({"gpsd", "-n", "-N", "-G", "-S", std::to_string(port), "-F", socketPath});
  if (program.Running()) WaitForPort(port);
  return Gpsd(std::move(program), port);
}

Gpsd::~Gpsd() {
  // Asked to stop first, so gpsfake takes its gpsd down; whatever is left after two seconds
  // is killed with its group when the handle goes.
  program_.Kill(SIGTERM);
  // Stops polling as soon as the program has exited.
  for (int i = 0; i < 100 && program_.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Loopback IPv4 in the form that GPSOpenDevice splits at its last ':'.
std::string Gpsd::Address() const { return "127.0.0.1:" + std::to_string(port_); }

}  // namespace platform::gps::testing
