/*
 * Runs a loopback HTTP test server. The constructor binds to port 0, reads the chosen port back
 * and starts a thread running Run. Run accepts one connection at a time and passes it to Serve.
 * Serve reads the head and as much body as Content-Length says, records the Request under mutex_,
 * asks the handler for a Reply and writes it with "Connection: close". Every wait goes through
 * Readable's 100 ms poll, so the atomic stop_ flag set by the destructor is seen quickly and the
 * join can return.
 */
#include "platform/http/testing/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace platform::http::testing {

namespace {

// Waits up to 100 ms for the socket to be readable; the caller loops and checks for a stop.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 100) > 0;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL makes a closed peer give an
// error return instead of a SIGPIPE to the test process, and on that error the rest is dropped.
void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only the statuses the tests use get a real phrase; any other status gets a placeholder word.
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

HttpTestServer::HttpTestServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // The calls run left to right and stop at the first failure. The socket is closed before the
  // throw because no destructor runs for a constructor that throws.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener_);
    throw std::runtime_error("the test server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, once listener_ and port_ are ready for Run.
  thread_ = std::thread([this] { Run(); });
}

HttpTestServer::~HttpTestServer() {
  // Run sees stop_ within one 100 ms poll. The listener is closed only after the thread has ended,
  // so the thread never uses a closed descriptor.
  stop_ = true;
  thread_.join();
  close(listener_);
}

std::string HttpTestServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Copied under the lock because Serve appends on the server thread.
std::vector<HttpTestServer::Request> HttpTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpTestServer::Run() {
  while (!stop_) {
    if (!Readable(listener_)) continue;
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    Serve(client);
    close(client);
  }
}

void HttpTestServer::Serve(int client) {
  std::string data;
  std::size_t headEnd = std::string::npos;
  char buffer[4096];
  // The head, then as much body as Content-Length says.
  while (!stop_) {
    // The whole buffer is searched again after each read, so a blank line split across two reads
    // is still found.
    if (headEnd == std::string::npos) headEnd = data.find("\r\n\r\n");
    if (headEnd != std::string::npos) break;
    if (!Readable(client)) continue;
    ssize_t n = recv(client, buffer, sizeof buffer, 0);
    // A client that closes before its head is complete is dropped without a record.
    if (n <= 0) return;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  if (headEnd == std::string::npos) return;

  Request request;
  std::string head = data.substr(0, headEnd);
  std::size_t lineEnd = head.find("\r\n");
  std::string first = head.substr(0, lineEnd);
  std::size_t space1 = first.find(' ');
  // For "POST /post HTTP/1.1", space1 is 4 and space2 is 10, which gives the method "POST" and the
  // target "/post". A request line without two spaces is dropped.
  std::size_t space2 = first.find(' ', space1 + 1);
  if (space1 == std::string::npos || space2 == std::string::npos) return;
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      // The value starts at the first non-space after the colon, so "Content-Length: 20" gives
      // "20". A repeated header keeps its last value.
      std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
      request.headers[Lower(line.substr(0, colon))] = valueStart == std::string::npos ? "" : line.substr(valueStart);
    }
    pos = end + 2;
  }
  std::size_t wanted = 0;
  // Without Content-Length the body is only what arrived together with the head.
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) wanted = std::stoul(it->second);
  // The + 4 skips the CRLF CRLF that ends the head.
  request.body = data.substr(headEnd + 4);
  // An early close keeps whatever part of the body has arrived.
  while (!stop_ && request.body.size() < wanted) {
    if (!Readable(client)) continue;
    ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }

  // The request is recorded before the handler runs, so Requests shows it even when the reply
  // never completes.
  Reply reply = handler_(request);
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  // Without a length, the client can only find the body's end when the connection closes.
  if (reply.announceLength) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  SendAll(client, out);
  // The default npos is never below the size, so the whole body is sent. For /stall, 1000 of its
  // 100000 bytes go out and then the server waits.
  if (reply.stallAfter < reply.body.size()) {
    SendAll(client, std::string_view(reply.body).substr(0, reply.stallAfter));
    // Hold the rest back until the client closes (or the server stops).
    while (!stop_) {
      if (!Readable(client)) continue;
      // Reads and throws away whatever the client sends until it closes. No other connection is
      // served meanwhile.
      if (recv(client, buffer, sizeof buffer, 0) <= 0) break;
    }
    return;
  }
  SendAll(client, reply.body);
}

}  // namespace platform::http::testing
