#pragma once
// For tests: NMEA logs of our own with correct checksums, and a gpsd of the test's own on a
// free loopback port, replaying a log through gpsfake or serving no device at all.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/run_program.h"

namespace platform::gps::testing {

struct Fix {
  double latitude = 0;
  double longitude = 0;
  int satellites = 0;  // 0: no fix (the receiver still reports its cycle)
};

// One receiver cycle a fix (GGA, RMC, GSA and GSV sentences), seconds counting up.
std::string NmeaLog(const std::vector<Fix>& fixes);

class Gpsd {
 public:
  // gpsfake replaying `log` (one sentence group every 0.2 s) into a private gpsd.
  static Gpsd Replaying(const std::filesystem::path& log);
  // A gpsd that serves no device.
  static Gpsd WithoutDevice();
  Gpsd(Gpsd&& other) noexcept = default;
  // Ends the server (gpsfake with its gpsd) and waits for it.
  ~Gpsd();
  // "127.0.0.1:PORT", for the device machine's "gpsd" setting.
  std::string Address() const;
  // False when the server could not be started or ended early.
  bool Running() { return program_.Running(); }

 private:
  Gpsd(platform::testing::StartedProgram program, int port) : program_(std::move(program)), port_(port) {}
  platform::testing::StartedProgram program_;
  int port_ = 0;
};

}  // namespace platform::gps::testing
