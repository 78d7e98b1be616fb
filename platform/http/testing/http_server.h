#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: one connection at a time on a thread of its
// own, each answered by the test's handler and closed. A reply can hold back the rest of its
// body and wait until the client gives up, to show aborts.
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::http::testing {

class HttpTestServer {
 public:
  struct Request {
    std::string method;
    std::string target;  // as sent, e.g. "/a%20b.txt?x=1"
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
  };
  struct Reply {
    int status = 200;
    std::string body;
    bool announceLength = true;  // send Content-Length; else the body ends with the connection
    std::vector<std::pair<std::string, std::string>> headers;
    // Send only this many bytes of the body, then wait until the client closes.
    std::size_t stallAfter = std::string::npos;
  };
  using Handler = std::function<Reply(const Request&)>;

  explicit HttpTestServer(Handler handler);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by the path.
  std::string Url(std::string_view path) const;
  std::vector<Request> Requests() const;

 private:
  void Run();
  void Serve(int client);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace platform::http::testing
