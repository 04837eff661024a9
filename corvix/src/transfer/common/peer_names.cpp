#include "transfer/common/peer_names.h"

namespace corvix::transfer {

bool is_safe_peer_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace corvix::transfer
