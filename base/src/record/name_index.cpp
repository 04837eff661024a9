#include "base/record/name_index.h"

namespace zembrik::record {

NameIndex::NameIndex(std::span<const std::string_view> names) : names_(names.begin(), names.end()) {
  std::size_t capacity = 8;
  while (capacity < names_.size() * 2) capacity *= 2;
  slots_.assign(capacity, 0);
  mask_ = capacity - 1;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    std::uint64_t slot = hash(names_[i]) & mask_;
    while (slots_[slot] != 0) slot = (slot + 1) & mask_;
    slots_[slot] = static_cast<std::uint16_t>(i + 1);
  }
}

std::uint64_t NameIndex::hash(std::string_view name) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ULL;
  return h ^ (h >> 29);
}

std::size_t NameIndex::find(std::string_view name) const {
  for (std::uint64_t slot = hash(name) & mask_;; slot = (slot + 1) & mask_) {
    const std::uint16_t entry = slots_[slot];
    if (entry == 0) return names_.size();
    if (names_[entry - 1] == name) return entry - 1;
  }
}

}  // namespace zembrik::record
