// Fuzzes the JSON text reader through the TabConfig record. Whatever the text,
// the reader must not crash, leak or overrun; a refusal carries its position;
// an accepted text must read the same through the value reader (whenever the
// DOM parser takes it: that parser also refuses numbers beyond the range of a
// double, which the reader skips in unknown members) and survive a write and a
// second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/tab_config.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tab = corvix::tab_config_from_json_text(text);
  if (!tab) {
    check(tab.error().find(" at line ") != std::string::npos);
    return 0;
  }
  const corvix::Json parsed = corvix::Json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) {
    auto via_value = corvix::tab_config_from_json_ref(parsed);
    check(via_value && via_value.value() == tab.value());
  }
  for (const auto& written : {corvix::tab_config_to_json(tab.value()), corvix::tab_config_to_json_pretty(tab.value())}) {
    auto again = corvix::tab_config_from_json_text(written);
    check(again && again.value() == tab.value());
  }
  return 0;
}
