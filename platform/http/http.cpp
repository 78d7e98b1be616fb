/*
 * Runs HTTP GET and POST transfers through libcurl's easy interface. Each public call builds a
 * Sink and hands it to Perform, which makes a fresh easy handle. Perform shares one stack Transfer
 * record with both callbacks: OnData passes body bytes to the sink, and OnProgress passes byte
 * counts to the report. Abort only sets the atomic abort_ flag, and the callbacks turn it into
 * return values that make libcurl stop. After the transfer, Perform resets the flags and picks the
 * error text in this order: abort, sink refusal, then libcurl's own message.
 */
#include "platform/http/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace platform::http {

namespace {

// call_once makes curl_global_init run a single time, even when Requests are built on several
// threads at once.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Points at Perform's sink, report and abort flag, and lives on Perform's stack only while
// curl_easy_perform runs. lastNow and lastTotal start at -1, which libcurl never reports, so the
// first progress call always reaches the report.
struct Transfer {
  const Sink* sink = nullptr;
  const Progress* progress = nullptr;
  std::atomic<bool>* abort = nullptr;
  bool sinkRefused = false;
  curl_off_t lastNow = -1;
  curl_off_t lastTotal = -1;
};

// libcurl fails the transfer when the return value differs from size * count. An empty Sink
// function takes no data but still counts the bytes as accepted. sinkRefused lets Perform tell a
// refusal apart from an abort.
size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer->abort->load()) return 0;  // libcurl fails the transfer with a write error
  if (*transfer->sink && !(*transfer->sink)(std::string_view(data, bytes))) {
    transfer->sinkRefused = true;
    return 0;
  }
  return bytes;
}

// libcurl calls this often, and also while the server is silent. Only changed counts are passed
// on: three calls with 1000 of 300000 give one report. A nonzero return makes libcurl end the
// transfer.
int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->abort->load()) return 1;
  if (*transfer->progress && (downloadNow != transfer->lastNow || downloadTotal != transfer->lastTotal)) {
    transfer->lastNow = downloadNow;
    transfer->lastTotal = downloadTotal;
    (*transfer->progress)(static_cast<std::uint64_t>(downloadNow), static_cast<std::uint64_t>(downloadTotal));
  }
  // Checked a second time so that an Abort made inside the report ends the transfer now, not at
  // the next call.
  return transfer->abort->load() ? 1 : 0;  // an abort asked for inside the report
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

// Global init must come before any easy handle is made in Perform.
Request::Request() { GlobalInit(); }
Request::~Request() = default;

void Request::Abort() {
  // The flag is set only while a transfer runs. Perform clears it again at the start of the next
  // transfer in any case.
  if (running_) abort_ = true;
}

Outcome Request::Get(const std::string& url, std::string* body, const Progress& progress, std::size_t maxBytes) {
  // The body is kept only up to maxBytes. The subtraction cannot wrap because the body never grows
  // past maxBytes: with maxBytes 1000, a body of 900 and a piece of 200, 200 > 100 refuses the
  // piece.
  body->clear();
  bool tooLong = false;
  Sink sink = [&](std::string_view piece) {
    if (piece.size() > maxBytes - body->size()) {
      tooLong = true;
      return false;
    }
    body->append(piece);
    return true;
  };
  Outcome outcome = Perform(url, nullptr, sink, progress);
  if (tooLong) {
    body->clear();
    // Replaces the sink-refusal text Perform chose, and the partial body has already been dropped
    // above.
    outcome.error = "the answer is longer than " + std::to_string(maxBytes) + " bytes";
  }
  return outcome;
}

Outcome Request::Get(const std::string& url, const Sink& sink, const Progress& progress) {
  return Perform(url, nullptr, sink, progress);
}

Outcome Request::Post(const std::string& url, std::string_view data, std::string* body) {
  if (body) body->clear();
  Sink sink = [&](std::string_view piece) {
    if (body) body->append(piece);
    return true;
  };
  // The address of the local view stays valid for the whole Perform call.
  return Perform(url, &data, sink, {});
}

Outcome Request::Perform(const std::string& url, const std::string_view* postData, const Sink& sink,
                         const Progress& progress) {
  Outcome outcome;
  // CurlDeleter frees the handle on every return path.
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    outcome.error = "no transfer could be set up";
    return outcome;
  }
  abort_ = false;
  running_ = true;

  Transfer transfer;
  transfer.sink = &sink;
  transfer.progress = &progress;
  transfer.abort = &abort_;
  // The buffer must outlive curl_easy_perform. It starts zeroed, so errorText[0] shows whether
  // libcurl wrote a message into it.
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // A status of 400 or above ends the transfer as a failure, so an error page never reaches the
  // sink as content.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals, which matters when transfers run on threads other than the
  // main one.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Turns on the progress callback. Without it, Abort could act only inside OnData, which never
  // runs while the server sends nothing.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  if (postData) {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The size is given explicitly so data holding NUL bytes is sent whole. libcurl does not copy
    // POSTFIELDS, and the caller's data stays valid until perform returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postData->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, postData->data());
  }

  CURLcode code = curl_easy_perform(c);
  long status = 0;
  // Read even when the transfer failed, so a 404 still shows up in the outcome. It stays 0 when no
  // reply arrived.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  outcome.status = status;
  // Read before the reset below, which clears the flag for the next transfer.
  outcome.aborted = abort_.load();
  running_ = false;
  abort_ = false;

  if (code == CURLE_OK) {
    outcome.ok = true;
  } else if (outcome.aborted) {
    outcome.error = "aborted";
  } else if (transfer.sinkRefused) {
    outcome.error = "the received data could not be stored";
  } else {
    outcome.error = errorText[0] ? errorText : curl_easy_strerror(code);
  }
  return outcome;
}

}  // namespace platform::http
