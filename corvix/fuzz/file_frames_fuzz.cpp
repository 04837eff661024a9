// Fuzzes the file channel's text payloads from a peer: Meta and the
// tab-separated requests. Whatever the text, its fields join back into it, a
// number is read only from plain decimal digits within its bound, and a Meta
// that is read is one the writer gives back the same fields for.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "desk_protocol/file_frames.h"

namespace {

namespace dp = desk_protocol;

void check(bool condition) {
  if (!condition) std::abort();
}

// Whether parse_decimal's answer fits the text: a value for exactly the
// plain decimal digits (one "+" allowed) whose number is at most `highest`,
// told by comparing the digits as text.
bool fits(std::string_view text, std::uint64_t highest, std::optional<std::uint64_t> value) {
  if (text.starts_with('+')) text.remove_prefix(1);
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digits) return !value;
  const auto first = text.find_first_not_of('0');
  const std::string_view number = first == std::string_view::npos ? "0" : text.substr(first);
  const std::string bound = std::to_string(highest);
  const bool within = number.size() < bound.size() || (number.size() == bound.size() && number <= bound);
  return within ? value && std::to_string(*value) == number : !value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto fields = dp::split_tabs(text);
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) joined.append(i ? "\t" : "").append(fields[i]);
  check(joined == text);
  for (const auto field : fields) {
    check(fits(field, UINT64_MAX, dp::parse_decimal(field)));
    check(fits(field, dp::kLargestFile, dp::parse_decimal(field, dp::kLargestFile)));
  }

  const auto meta = dp::parse_meta(text);
  if (meta.fields) {
    check(fields.size() >= 4 && fields[0] == "META");
    check(meta.fields->name == fields[2]);
    if (meta.fields->id) {
      const auto again = dp::parse_meta(dp::meta_text(*meta.fields->id, meta.fields->name, meta.fields->size));
      check(again.fields && again.fields->name == meta.fields->name && again.fields->size == meta.fields->size &&
            again.fields->id == meta.fields->id);
    }
  }
  return 0;
}
