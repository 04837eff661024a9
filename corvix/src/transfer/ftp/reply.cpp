#include "transfer/ftp/reply.h"

namespace corvix::transfer::ftp {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_with_code(const std::string& line) {
  return line.size() >= 4 && is_digit(line[0]) && is_digit(line[1]) && is_digit(line[2]);
}

}  // namespace

Status ReplyAssembler::add_line(std::string line) {
  if (line.empty() && lines_ == 0) return {};
  if (++lines_ > kMaxReplyLines || text_.size() + line.size() + 1 > kMaxReplyBytes)
    return Error{"FTP response is too long"};
  if (lines_ > 1) text_ += '\n';
  text_ += line;
  if (code_ == 0) {
    if (!starts_with_code(line)) return {};
    code_ = static_cast<std::uint16_t>((line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'));
    multi_line_ = line[3] == '-';
    complete_ = !multi_line_;
    return {};
  }
  const std::string end = std::to_string(code_) + ' ';
  if (line.starts_with(end)) complete_ = true;
  return {};
}

}  // namespace corvix::transfer::ftp
