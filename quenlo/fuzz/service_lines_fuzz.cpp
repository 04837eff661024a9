// Fuzzes the service pipe's lines over what an agent (or another local
// program) writes into it. Whatever the bytes, each line is bounded UTF-8
// without its line feed, a word's value is taken from inside the line, and a
// line with its tokens masked holds none of their values.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode_text.h"
#include "service/pipe_line.h"

namespace {

using namespace quenlo::service;

void check(bool condition) {
  if (!condition) std::abort();
}

void check_line(std::string_view line) {
  check(line.size() <= 3 * (kLineLimit + 1));
  check(line.find('\n') == std::string_view::npos);
  check(zembrik::decode_utf8_lossy(line) == line);
  for (const std::string_view prefix : {"token=", "prog=", "HELLO"}) {
    if (const auto value = word_value(line, prefix)) {
      check(value->data() >= line.data() && value->data() + value->size() <= line.data() + line.size());
      check(value->find(' ') == std::string_view::npos);
    }
  }
  const std::string masked = mask_token(line);
  for (std::string_view rest = masked; const auto value = word_value(rest, "token=");) {
    check(*value == "***");
    rest.remove_prefix(static_cast<std::size_t>(value->data() - rest.data()) + value->size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 60000) return 0;  // within one socket buffer: written before it is read
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  for (std::size_t at = 0; at < size;) {
    const ssize_t put = ::write(ends[1], data + at, size - at);
    if (put <= 0) break;
    at += static_cast<std::size_t>(put);
  }
  ::close(ends[1]);
  LineReader reader(ends[0]);
  std::size_t lines = 0;
  for (auto read = reader.read_line(); read.outcome == LineReader::Outcome::line; read = reader.read_line()) {
    check(++lines <= size);
    check_line(read.text);
  }
  ::close(ends[0]);
  return 0;
}
