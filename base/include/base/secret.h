// Comparing secrets without telling by the time taken where they differ.
#pragma once

#include <cstddef>
#include <string_view>

namespace zembrik {

// Looks at every byte whatever the differences; only a wrong length shows early.
inline bool same_secret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) diff = diff | static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

}  // namespace zembrik
