#include <map>
#include <mutex>
#include <utility>

#include "platform/credential_store.h"

namespace platform {

namespace {

// One map under one lock; service and name stay separate parts of the key, so
// no two (service, name) pairs can meet on one entry.
class MemoryCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(std::string_view service, std::string_view name) override {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(key(service, name));
    if (found == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }

  Status write(std::string_view service, std::string_view name, std::string_view value) override {
    const std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key(service, name), std::string(value));
    return {};
  }

  Status remove(std::string_view service, std::string_view name) override {
    const std::lock_guard lock(mutex_);
    entries_.erase(key(service, name));
    return {};
  }

 private:
  using Key = std::pair<std::string, std::string>;

  static Key key(std::string_view service, std::string_view name) {
    return {std::string(service), std::string(name)};
  }

  std::mutex mutex_;
  std::map<Key, std::string> entries_;
};

}  // namespace

std::unique_ptr<CredentialStore> memory_credential_store() {
  return std::make_unique<MemoryCredentialStore>();
}

}  // namespace platform
