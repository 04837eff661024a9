// The status line and header fields of the headless host's answers, written
// straight into one reused string: the status line, the extra fields in the
// order given, Content-Type, the Connection field where the version's default
// is not what happens next, Content-Length, and the empty line.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace corvix::host {

struct HeaderField {
  std::string_view name;
  std::string_view value;
};

struct ResponseHead {
  unsigned status;   // 200, 404, ...
  unsigned version;  // the request's: 10 for HTTP/1.0, 11 for HTTP/1.1
  std::string_view content_type;
  std::size_t content_length;
  bool keep_alive;
  std::span<const HeaderField> extra = {};
};

// Replaces `out` with the head; `out` keeps its room from one answer to the next.
void write_response_head(const ResponseHead& head, std::string& out);

}  // namespace corvix::host
