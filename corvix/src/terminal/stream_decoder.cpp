#include "terminal/stream_decoder.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <vector>

#include "base/byte_scan.h"

namespace corvix {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the sequence that `lead` starts, 0 when it cannot start one.
int sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

// Whether `byte` may stand at position `index` (1..3) of a sequence led by `lead`.
bool valid_continuation(unsigned char lead, int index, unsigned char byte) {
  if (index == 1) {
    switch (lead) {
      case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
      case 0xED: return byte >= 0x80 && byte <= 0x9F;
      case 0xF0: return byte >= 0x90 && byte <= 0xBF;
      case 0xF4: return byte >= 0x80 && byte <= 0x8F;
      default: break;
    }
  }
  return byte >= 0x80 && byte <= 0xBF;
}

// Where `in` stops being valid UTF-8: `valid` bytes are, then `invalid` bytes
// make one maximal invalid subpart; none invalid with bytes left means they
// are a valid sequence cut by the end of `in`.
struct Utf8Run {
  std::size_t valid;
  std::size_t invalid;
};

Utf8Run utf8_run(std::string_view in) {
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(in[i]);
    if (lead < 0x80) {
      i += zembrik::ascii_prefix(in.substr(i));
      continue;
    }
    const int length = sequence_length(lead);
    if (length == 0) return {i, 1};
    int k = 1;
    while (k < length && i + k < n && valid_continuation(lead, k, static_cast<unsigned char>(in[i + k]))) ++k;
    if (k == length) {
      i += length;
      continue;
    }
    return {i, i + k == n ? 0 : static_cast<std::size_t>(k)};
  }
  return {n, 0};
}

// Decodes `in`; a valid but incomplete tail is left in `tail`.
void decode_utf8(std::string_view in, std::string& out, std::string& tail) {
  out.reserve(out.size() + in.size());
  for (;;) {
    const Utf8Run run = utf8_run(in);
    out.append(in.substr(0, run.valid));
    in.remove_prefix(run.valid);
    if (in.empty()) return;
    if (run.invalid == 0) {
      tail.assign(in);
      return;
    }
    out += kReplacement;
    in.remove_prefix(run.invalid);
  }
}

// Goes on with the character that the valid but incomplete `tail` starts:
// complete, it goes to `out` and the tail is emptied; a byte that cannot
// continue it makes it U+FFFD (that byte is left); bytes that end before it
// does join the tail. Answers how many of `in` it took.
std::size_t continue_tail(std::string& tail, std::string_view in, std::string& out) {
  const auto lead = static_cast<unsigned char>(tail.front());
  const auto length = static_cast<std::size_t>(sequence_length(lead));
  std::size_t taken = 0;
  while (tail.size() + taken < length && taken < in.size() &&
         valid_continuation(lead, static_cast<int>(tail.size() + taken), static_cast<unsigned char>(in[taken])))
    ++taken;
  if (tail.size() + taken == length) {
    out += tail;
    out.append(in.substr(0, taken));
    tail.clear();
  } else if (taken == in.size()) {
    tail.append(in);
  } else {
    out += kReplacement;
    tail.clear();
  }
  return taken;
}

}  // namespace

struct StreamDecoder::Legacy {
  UConverter* converter = nullptr;
  ~Legacy() {
    if (converter) ucnv_close(converter);
  }

  std::string convert(std::string_view bytes, bool flush) {
    std::string out;
    std::vector<UChar> units(bytes.size() + 16);
    const char* source = bytes.data();
    const char* const limit = bytes.data() + bytes.size();
    for (;;) {
      UChar* target = units.data();
      UErrorCode status = U_ZERO_ERROR;
      ucnv_toUnicode(converter, &target, units.data() + units.size(), &source, limit, nullptr, flush, &status);
      append_utf8(units.data(), static_cast<int32_t>(target - units.data()), out);
      if (status != U_BUFFER_OVERFLOW_ERROR) break;
    }
    return out;
  }

  static void append_utf8(const UChar* units, int32_t count, std::string& out) {
    if (count == 0) return;
    int32_t needed = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(nullptr, 0, &needed, units, count, 0xFFFD, nullptr, &status);
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(needed));
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + at, needed, nullptr, units, count, 0xFFFD, nullptr, &status);
  }
};

StreamDecoder StreamDecoder::utf8() { return StreamDecoder(); }

Result<StreamDecoder> StreamDecoder::for_encoding(std::string_view name) {
  const std::string text(name);
  if (text == "UTF-8" || text == "utf-8" || text == "utf8") return utf8();
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(text.c_str(), &status);
  if (U_FAILURE(status) || !converter) return Error{"unknown encoding: " + text};
  StreamDecoder decoder;
  decoder.legacy_ = std::make_unique<Legacy>();
  decoder.legacy_->converter = converter;
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  return decoder;
}

StreamDecoder::StreamDecoder(StreamDecoder&&) noexcept = default;
StreamDecoder& StreamDecoder::operator=(StreamDecoder&&) noexcept = default;
StreamDecoder::~StreamDecoder() = default;

std::string StreamDecoder::decode(std::string_view bytes) {
  if (legacy_) return legacy_->convert(bytes, false);
  std::string out;
  if (!pending_.empty()) {
    bytes.remove_prefix(continue_tail(pending_, bytes, out));
    if (!pending_.empty()) return out;
  }
  decode_utf8(bytes, out, pending_);
  return out;
}

std::string StreamDecoder::decode(std::string&& bytes) {
  if (legacy_ || !pending_.empty()) return decode(std::string_view(bytes));
  const Utf8Run run = utf8_run(bytes);
  if (run.valid < bytes.size() && run.invalid != 0) return decode(std::string_view(bytes));
  pending_.assign(bytes, run.valid);  // a cut character waits for the next bytes
  bytes.resize(run.valid);
  return std::move(bytes);
}

std::string StreamDecoder::finish() {
  if (legacy_) return legacy_->convert({}, true);
  if (pending_.empty()) return {};
  pending_.clear();
  return std::string(kReplacement);
}

}  // namespace corvix
