#pragma once
// The program's failures: plain objects carrying the message the user sees.
#include <string>

namespace BRN {

class Exception {
 public:
  Exception() = default;
  explicit Exception(std::u16string text) : message(std::move(text)) {}
  std::u16string message;
};

// Another instance of the program runs already (thrown with an empty message).
class ApplicationAlreadyExistsException : public Exception {
 public:
  using Exception::Exception;
};

// Files and the registry.
class IOException : public Exception {
 public:
  using Exception::Exception;
};

// Sockets and the link-shortening service.
class NetworkException : public IOException {
 public:
  using IOException::IOException;
};

}  // namespace BRN
