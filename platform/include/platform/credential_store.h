// The user's secret store: entries addressed by (service, entry name), each
// holding one text value. On Linux the Secret Service over D-Bus (schema
// "com.zembrik.corvix", the entry name as attribute "name"); where none
// answers, callers fall back to the process-memory store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The entry's value; none when there is no such entry.
  virtual Result<std::optional<std::string>> read(std::string_view service, std::string_view name) = 0;
  // Creates or replaces the entry.
  virtual Status write(std::string_view service, std::string_view name, std::string_view value) = 0;
  // Succeeds when the entry is gone afterwards, also when there was none.
  virtual Status remove(std::string_view service, std::string_view name) = 0;
};

// The session's Secret Service; an error (with the reason) when none answers.
Result<std::unique_ptr<CredentialStore>> open_secret_service();

// Entries kept in this process's memory only, gone when it ends.
std::unique_ptr<CredentialStore> memory_credential_store();

}  // namespace platform
