/*
 * Implements the script transfers over one shared request object. Every call escapes blanks in its
 * URL and replaces last_ with that transfer's outcome. Download creates the file first, streams
 * the body into it, then closes it, and deletes the file on any failure.
 */
#include "setup/net/transfer.h"

namespace setup::net {

namespace fs = platform::fs;

std::string EscapeBlanks(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

bool ScriptTransfer::Download(std::string_view url, std::u16string_view path, const platform::http::Progress& progress) {
  auto file = files_.Open(path, fs::GENERIC_WRITE, 0, fs::CREATE_ALWAYS);
  if (!file) {
    // Clears any earlier outcome so that only this error is reported.
    last_ = {};
    last_.error = "the file cannot be created: " + fs::ErrorName(file.error());
    return false;
  }
  last_ = request_.Get(
      EscapeBlanks(url), [&](std::string_view piece) { return file->Write(piece.data(), piece.size()).ok(); }, progress);
  // Closing is checked too, since a failed close also means an unwritten file.
  bool closed = file->Close().ok();
  if (last_.ok && closed) return true;
  // A failed request keeps its own error; only a write or close failure gets this text.
  if (last_.ok) last_.error = "the file cannot be written";
  last_.ok = false;
  (void)files_.DeleteFile(path);  // no half file is left to pass for the real one
  return false;
}

bool ScriptTransfer::Post(std::string_view url, std::string_view data) {
  last_ = request_.Post(EscapeBlanks(url), data);
  return last_.ok;
}

std::optional<std::string> ScriptTransfer::GetText(std::string_view url) {
  std::string body;
  last_ = request_.Get(EscapeBlanks(url), &body);
  if (!last_.ok) return std::nullopt;
  return body;
}

}  // namespace setup::net
