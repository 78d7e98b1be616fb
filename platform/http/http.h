#pragma once
// HTTP requests on libcurl: GET into memory or through a sink (a file), and POST, with
// progress reports and an abort that works from any thread or from inside a report.
//
// Only http and https URLs are taken, also for redirects (followed up to 10 times). A reply
// whose status is 400 or above is a failure, so an error page never becomes the content.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::http {

struct Outcome {
  bool ok = false;
  bool aborted = false;  // Abort was called during the transfer
  long status = 0;       // the last HTTP status received, 0 when none
  std::string error;     // what went wrong, for logs ("" when ok)
};

// Bytes received so far and the total announced by the server (0 when it announced none).
using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;
// Takes the next piece of the body; false stops the transfer as failed.
using Sink = std::function<bool(std::string_view piece)>;

class Request {
 public:
  Request();
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // Ends the transfer in progress as soon as libcurl next reports (within about a second,
  // also when the server is silent). Safe from any thread and from a progress report; does
  // nothing when no transfer is running.
  void Abort();
  bool Running() const { return running_; }

  // GET into memory; a body longer than maxBytes fails (and is not kept).
  Outcome Get(const std::string& url, std::string* body, const Progress& progress = {},
              std::size_t maxBytes = 64u << 20);
  // GET through a sink.
  Outcome Get(const std::string& url, const Sink& sink, const Progress& progress = {});
  // POST of the data as it is (application/x-www-form-urlencoded); the answer goes to body
  // when given.
  Outcome Post(const std::string& url, std::string_view data, std::string* body = nullptr);

 private:
  Outcome Perform(const std::string& url, const std::string_view* postData, const Sink& sink,
                  const Progress& progress);

  std::atomic<bool> abort_{false};
  std::atomic<bool> running_{false};
};

}  // namespace platform::http
