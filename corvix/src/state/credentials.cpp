#include "state/credentials.h"

#include <mutex>

#include "base/log.h"
#include "core/base.h"
#include "core/data_dir.h"

namespace corvix::store {

namespace {

class Vault {
 public:
  void use(std::unique_ptr<platform::CredentialStore> durable) {
    std::lock_guard lock(mutex_);
    durable_ = std::move(durable);
    opened_ = true;
  }

  platform::CredentialStore* durable() {
    std::lock_guard lock(mutex_);
    if (!opened_) {
      opened_ = true;
      auto service = platform::open_secret_service();
      if (service) {
        durable_ = std::move(service).value();
      } else {
        log::warn(kLogTarget, "No secret service answers (" + service.error() +
                                  "); secrets are kept in memory for this session only");
      }
    }
    return durable_.get();
  }

  platform::CredentialStore& memory() { return *memory_; }

 private:
  std::mutex mutex_;
  bool opened_ = false;
  std::unique_ptr<platform::CredentialStore> durable_;
  std::unique_ptr<platform::CredentialStore> memory_ = platform::memory_credential_store();
};

Vault& vault() {
  static Vault instance;
  return instance;
}

}  // namespace

void use_credential_store(std::unique_ptr<platform::CredentialStore> durable) { vault().use(std::move(durable)); }

Result<std::optional<std::string>> credential_lookup(std::string_view name) {
  auto kept = vault().memory().read(kAppId, name);
  if (kept && kept.value()) return kept;
  auto* durable = vault().durable();
  if (!durable) return std::optional<std::string>{};
  return durable->read(kAppId, name);
}

Status credential_write(std::string_view name, std::string_view value) {
  auto* durable = vault().durable();
  Status written = durable ? durable->write(kAppId, name, value) : Status(Error{"credential store unavailable"});
  if (written) {
    vault().memory().remove(kAppId, name);
  } else {
    vault().memory().write(kAppId, name, value);
  }
  return written;
}

Status credential_remove(std::string_view name) {
  vault().memory().remove(kAppId, name);
  auto* durable = vault().durable();
  return durable ? durable->remove(kAppId, name) : Status{};
}

std::optional<std::string> credential_read(std::string_view name) {
  auto value = credential_lookup(name);
  if (!value) {
    log::error(kLogTarget, "Failed to read credential from keyring " + std::string(name) + ": " + value.error());
    return std::nullopt;
  }
  if (!value.value() || value.value()->empty()) return std::nullopt;
  return std::move(value).value();
}

bool credential_save(std::string_view name, std::string_view value) {
  if (value.empty()) return credential_delete(name);
  if (const auto written = credential_write(name, value); !written) {
    log::error(kLogTarget, "Failed to save credential to keyring " + std::string(name) + ": " + written.error());
    return false;
  }
  const auto back = credential_lookup(name);
  if (!back) {
    log::error(kLogTarget, "Credential read-back failed for " + std::string(name) + ": " + back.error());
  } else if (!back.value() || *back.value() != value) {
    log::error(kLogTarget, "Credential read-back mismatch for " + std::string(name) + " (stored " +
                               std::to_string(back.value() ? back.value()->size() : 0) + " bytes, expected " +
                               std::to_string(value.size()) + " bytes)");
  } else {
    return true;
  }
  vault().memory().write(kAppId, name, value);
  return false;
}

bool credential_delete(std::string_view name) {
  if (const auto removed = credential_remove(name); !removed) {
    log::error(kLogTarget, "Failed to delete keyring credential " + std::string(name) + ": " + removed.error());
    return false;
  }
  return true;
}

void credential_keep_for_session(std::string_view name, std::string_view value) {
  if (value.empty()) {
    vault().memory().remove(kAppId, name);
  } else {
    vault().memory().write(kAppId, name, value);
  }
}

std::optional<std::string> credential_read_kept(std::string_view name) {
  auto kept = vault().memory().read(kAppId, name);
  if (!kept || !kept.value() || kept.value()->empty()) return std::nullopt;
  return std::move(kept).value();
}

}  // namespace corvix::store
