#include "host/serve/response_head.h"

#include <boost/beast/http/status.hpp>

#include <charconv>

namespace corvix::host {

namespace {

void add_field(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

}  // namespace

void write_response_head(const ResponseHead& head, std::string& out) {
  namespace http = boost::beast::http;
  out.clear();
  const char line[] = {'H', 'T', 'T', 'P', '/', static_cast<char>('0' + head.version / 10 % 10), '.',
                       static_cast<char>('0' + head.version % 10), ' ', static_cast<char>('0' + head.status / 100 % 10),
                       static_cast<char>('0' + head.status / 10 % 10), static_cast<char>('0' + head.status % 10), ' '};
  out.append(line, sizeof line);
  out += http::obsolete_reason(http::int_to_status(head.status));
  out += "\r\n";
  for (const HeaderField& field : head.extra) add_field(out, field.name, field.value);
  add_field(out, "Content-Type", head.content_type);
  if (head.version >= 11 && !head.keep_alive) add_field(out, "Connection", "close");
  if (head.version < 11 && head.keep_alive) add_field(out, "Connection", "keep-alive");
  char length[24];
  const auto written = std::to_chars(length, length + sizeof length, head.content_length);
  add_field(out, "Content-Length", std::string_view(length, static_cast<std::size_t>(written.ptr - length)));
  out += "\r\n";
}

}  // namespace corvix::host
