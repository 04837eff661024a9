// Fuzzes the assembly of FTP replies and the reading of passive-mode ports.
// The input's first line is the encoding label, the rest what the server
// sends, cut into lines and decoded as the session does. Whatever the bytes, a
// reply stays within its bounds, holds every line it took, takes its code from
// its code line and ends where that code says; a port read from a reply reads
// the same from a reply written from it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/ftp/data.h"
#include "transfer/ftp/encoding.h"
#include "transfer/ftp/reply.h"

namespace {

namespace ftp = corvix::transfer::ftp;

void check(bool condition) {
  if (!condition) std::abort();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

void check_ports(std::string_view text) {
  if (const auto port = ftp::parse_epsv_port(text)) {
    check(text.find('(') != std::string_view::npos);
    check(ftp::parse_epsv_port("229 Entering Extended Passive Mode (|||" + std::to_string(*port) + "|)") == port);
  }
  if (const auto port = ftp::parse_pasv_port(text)) {
    check(text.find('(') != std::string_view::npos);
    const std::string written =
        "227 Entering Passive Mode (127,0,0,1," + std::to_string(*port / 256) + "," + std::to_string(*port % 256) + ")";
    check(ftp::parse_pasv_port(written) == port);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string_view label = input.substr(0, newline);
  input.remove_prefix(newline + 1);

  ftp::ReplyAssembler reply;
  std::string joined;  // the lines taken, as the reply's text must hold them
  std::string code_line;
  std::size_t taken = 0;
  while (!input.empty() && !reply.complete()) {
    const auto end = input.find('\n');
    if (end == std::string_view::npos || end > ftp::kMaxReplyLineBytes) break;
    std::string line = ftp::ftp_decode_text(label, input.substr(0, end));
    input.remove_prefix(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    const bool skipped = line.empty() && taken == 0;
    const bool first_code = !reply.has_code() && line.size() >= 4 && is_digit(line[0]) && is_digit(line[1]) && is_digit(line[2]);
    if (!reply.add_line(line)) {
      check(taken + 1 > ftp::kMaxReplyLines || joined.size() + line.size() + 1 > ftp::kMaxReplyBytes);
      return 0;
    }
    if (skipped) continue;
    if (taken++) joined += '\n';
    joined += line;
    if (first_code) code_line = line;
  }
  const ftp::FtpReply result = reply.take();
  check(result.text == joined);
  check(result.text.size() <= ftp::kMaxReplyBytes);
  if (!code_line.empty()) {
    check(result.code == std::stoi(code_line.substr(0, 3)));
    // A multi-line reply ends only at a line that starts with its code in
    // decimal and a blank.
    if (reply.complete() && code_line[3] == '-') {
      const auto last = result.text.substr(result.text.rfind('\n') + 1);
      check(last.starts_with(std::to_string(result.code) + ' '));
    }
  }
  check_ports(result.text);
  return 0;
}
