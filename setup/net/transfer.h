#pragma once
// The network transfers of the setup script: DOWNLOAD of a URL into a desktop file, POST of
// data, GET TEXT of a URL's body. One transfer runs at a time; Abort ends it (it is meant for
// a script that runs while a download reports its progress).
//
// URLs are the script's 8-bit texts; blanks in them are sent as "%20".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"
#include "platform/http/http.h"

namespace setup::net {

// The URL with each blank replaced by "%20".
std::string EscapeBlanks(std::string_view url);

class ScriptTransfer {
 public:
  explicit ScriptTransfer(const platform::fs::FileSystem& files) : files_(files) {}

  // GET of the URL into the desktop file (created, or replaced). A transfer that fails or
  // is aborted leaves no file behind. False on any failure.
  bool Download(std::string_view url, std::u16string_view path, const platform::http::Progress& progress = {});
  // POST of the data; the answer is not kept.
  bool Post(std::string_view url, std::string_view data);
  // GET of the URL; the body's bytes, or nothing on failure.
  std::optional<std::string> GetText(std::string_view url);
  // Aborts the transfer in progress; nothing when none runs.
  void Abort() { request_.Abort(); }

  // What the last transfer reported, for logs.
  const platform::http::Outcome& LastOutcome() const { return last_; }

 private:
  const platform::fs::FileSystem& files_;
  platform::http::Request request_;
  platform::http::Outcome last_;
};

}  // namespace setup::net
