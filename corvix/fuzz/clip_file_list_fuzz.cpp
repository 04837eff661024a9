// Fuzzes the reading of a clip FileList from a peer. Whatever the text, a
// list that is read holds names without line breaks or tabs, and writing it
// out and reading it again gives the same entries.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desk_clip/clip_file_list.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool plain_field(std::string_view text) { return text.find_first_of("\t\n") == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto entries = desk_clip::parse_file_list(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!entries) return 0;
  check(entries->size() <= size);  // one line each at least
  for (const auto& entry : *entries) check(plain_field(entry.source_path) && plain_field(entry.rel_name));
  const auto again = desk_clip::parse_file_list(desk_clip::file_list_text(*entries));
  check(again && again->size() == entries->size());
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const auto& a = (*entries)[i];
    const auto& b = (*again)[i];
    check(a.source_path == b.source_path && a.rel_name == b.rel_name && a.size == b.size && a.is_dir == b.is_dir);
  }
  return 0;
}
