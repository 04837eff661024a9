// One reply of an FTP server, and the assembly of its lines: a line starting
// with three digits and a blank ends a single-line reply; three digits and "-"
// open a multi-line reply that ends at a line starting with the same code and
// a blank. Lines before the code line are kept in the text.
#pragma once

#include <cstdint>
#include <string>

#include "core/base.h"

namespace corvix::transfer::ftp {

struct FtpReply {
  std::uint16_t code = 0;
  std::string text;  // every line as received, without its ending, joined with "\n"
};

// Bounds on what a server may send as one reply.
inline constexpr std::size_t kMaxReplyLineBytes = 8192;
inline constexpr std::size_t kMaxReplyLines = 1000;
inline constexpr std::size_t kMaxReplyBytes = 256 * 1024;

class ReplyAssembler {
 public:
  // Takes one decoded line without its line ending; fails once the reply
  // grows past its bounds.
  Status add_line(std::string line);
  bool complete() const { return complete_; }
  bool has_code() const { return code_ != 0; }
  FtpReply take() const { return {code_, text_}; }

 private:
  std::uint16_t code_ = 0;
  bool multi_line_ = false;
  bool complete_ = false;
  std::size_t lines_ = 0;
  std::string text_;
};

}  // namespace corvix::transfer::ftp
