// Byte streams to UTF-8 text, chunk by chunk: a multi-byte character cut by a
// chunk boundary is carried into the next chunk instead of being replaced.
// Invalid bytes become U+FFFD, one for each maximal invalid subpart.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/base.h"

namespace corvix {

class StreamDecoder {
 public:
  // "UTF-8" or any encoding that ICU knows by this name (GBK, Shift_JIS, ...).
  static Result<StreamDecoder> for_encoding(std::string_view name);
  static StreamDecoder utf8();

  StreamDecoder(StreamDecoder&&) noexcept;
  StreamDecoder& operator=(StreamDecoder&&) noexcept;
  ~StreamDecoder();

  // The text of every character that the bytes so far complete.
  std::string decode(std::string_view bytes);
  // The same, taking the bytes: valid UTF-8 becomes the text without a copy.
  std::string decode(std::string&& bytes);
  // The end of the stream: an incomplete tail becomes U+FFFD.
  std::string finish();

 private:
  struct Legacy;
  StreamDecoder() = default;
  std::string pending_;              // UTF-8: the incomplete tail, at most 3 bytes
  std::unique_ptr<Legacy> legacy_;   // other encodings: the ICU converter with its own state
};

}  // namespace corvix
