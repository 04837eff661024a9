// One HTTP exchange over libcurl: a fresh handle per request, a whole-request
// time-out, no redirects followed (the caller sees the status and Location),
// the answer body capped in size.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base.h"
#include "net/header_field.h"

namespace corvix::http {

using net::HeaderList;

inline constexpr std::string_view kUserAgent = "ZembrikShell/1.0";

// The headers of a request to the maker's service, in this order: User-Agent
// and Accept "application/json", the content type when given, the bearer
// token when given, then each extra header that has a value.
HeaderList service_headers(const std::optional<std::string>& token, const HeaderList& extra,
                           std::string_view content_type);

// The largest answer body held in memory; a longer one fails with "body too large".
inline constexpr std::uint64_t kAnswerLimit = 8 * 1024 * 1024;

// Receives the body of a 2xx answer chunk by chunk; false stops the transfer
// with the error of `failure()`.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual bool write(std::string_view chunk) = 0;
  virtual std::string failure() const = 0;
};

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  HeaderList headers;  // sent in this order; curl adds only Host. One with CR, LF or NUL refuses the request
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{15000};
  std::uint64_t answer_limit = kAnswerLimit;  // for answers held in memory
  bool https_only = false;
  BodySink* sink = nullptr;  // none: a 2xx body is held in `Response::body`
};

struct Response {
  long status = 0;
  std::string body;  // without a sink, or for a status outside 200 to 299
  std::optional<std::string> location;  // of a redirect answer
};

enum class Stage { create, send, read };

struct Failure {
  Stage stage;
  std::string message;  // the client's own error text
  ErrorKind kind = ErrorKind::other;  // invalid_argument: nothing was sent
};

// The answer, or where and why the exchange failed.
std::variant<Response, Failure> perform(const Request& request);

// The standard reason phrase; "<unknown status code>" for a code without one.
std::string_view reason_phrase(long status);

}  // namespace corvix::http
