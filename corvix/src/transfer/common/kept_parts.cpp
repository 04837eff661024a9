#include "transfer/common/kept_parts.h"

#include <algorithm>

namespace corvix::transfer {

KeptParts& KeptParts::process() {
  static KeptParts parts;
  return parts;
}

std::string KeptParts::key(std::string_view direction, const std::string& tab_id, const std::string& remote_path,
                           const std::string& local_path) {
  std::string key(direction);
  for (const std::string* part : {&tab_id, &remote_path, &local_path}) key += '\0' + std::to_string(part->size()) + ':' + *part;
  return key;
}

void KeptParts::keep(const std::string& key, KeptPart part) {
  const std::lock_guard lock(mutex_);
  std::erase_if(parts_, [&](const auto& kept) { return kept.first == key; });
  if (parts_.size() >= kLimit) parts_.pop_front();
  parts_.emplace_back(key, std::move(part));
}

std::optional<KeptPart> KeptParts::take(const std::string& key) {
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(parts_.begin(), parts_.end(), [&](const auto& kept) { return kept.first == key; });
  if (found == parts_.end()) return std::nullopt;
  KeptPart part = std::move(found->second);
  parts_.erase(found);
  return part;
}

}  // namespace corvix::transfer
