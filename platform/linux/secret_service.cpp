// The Secret Service through libsecret's synchronous password calls. Items go
// to the default collection with the attributes "service" and "name".
// libsecret is loaded at the first use: a process that never touches a secret
// never loads it nor the GLib stack under it.
#include <libsecret/secret.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/credential_store.h"
#include "platform/library.h"

namespace platform {

namespace {

constexpr const char* kLibsecret = "libsecret-1.so.0";

// The calls this store makes, found in libsecret and the libraries it loads.
struct Calls {
  decltype(&secret_service_get_sync) service_get_sync;
  decltype(&secret_password_lookup_sync) password_lookup_sync;
  decltype(&secret_password_store_sync) password_store_sync;
  decltype(&secret_password_clear_sync) password_clear_sync;
  decltype(&secret_password_free) password_free;
  decltype(&g_object_unref) object_unref;
  decltype(&g_clear_error) clear_error;
  decltype(&g_utf8_validate) utf8_validate;
};

template <class F>
Status find(F& call, const char* name) {
  auto address = load_module_symbol(kLibsecret, name);
  if (!address) return address.failure();
  call = reinterpret_cast<F>(address.value());
  return {};
}

Result<Calls> load_calls() {
  Calls calls{};
  for (const Status& found : {find(calls.service_get_sync, "secret_service_get_sync"),
                             find(calls.password_lookup_sync, "secret_password_lookup_sync"),
                             find(calls.password_store_sync, "secret_password_store_sync"),
                             find(calls.password_clear_sync, "secret_password_clear_sync"),
                             find(calls.password_free, "secret_password_free"),
                             find(calls.object_unref, "g_object_unref"), find(calls.clear_error, "g_clear_error"),
                             find(calls.utf8_validate, "g_utf8_validate")})
    if (!found) return found.failure();
  return calls;
}

// Loaded once; every store of the process shares them.
const Result<Calls>& loaded() {
  static const Result<Calls> calls = load_calls();
  return calls;
}

// Only reached once loaded() succeeded.
const Calls& lib() { return loaded().value(); }

// libsecret shares one service proxy per process, so one lock covers every store.
std::mutex& service_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Matching on the schema name (SECRET_SCHEMA_NONE) keeps lookups to the items
// this store writes: a write replaces exactly the item a later read returns,
// even when another tool left an item with the same two attributes.
const SecretSchema* schema() {
  static const SecretSchema built = [] {
    SecretSchema s{};
    s.name = "com.zembrik.corvix";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &built;
}

// Owns the GError a call may set.
class GErrorSlot {
 public:
  GErrorSlot() = default;
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;
  ~GErrorSlot() { lib().clear_error(&error_); }

  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  Error to_error(const char* fallback) const { return Error{error_ != nullptr ? error_->message : fallback}; }

 private:
  GError* error_ = nullptr;
};

// Owns a password returned by libsecret; secret_password_free also wipes it.
struct PasswordFree {
  void operator()(gchar* password) const { lib().password_free(password); }
};
using Password = std::unique_ptr<gchar, PasswordFree>;

// A C-string copy of a value that is wiped before its memory is released.
class SecretCopy {
 public:
  explicit SecretCopy(std::string_view value) : text_(value) {}
  SecretCopy(const SecretCopy&) = delete;
  SecretCopy& operator=(const SecretCopy&) = delete;
  ~SecretCopy() { explicit_bzero(text_.data(), text_.size()); }

  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
};

// Attribute values travel as D-Bus strings: valid UTF-8 without NUL bytes.
bool is_dbus_string(std::string_view text) {
  return text.empty() || lib().utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Service and entry name as NUL-terminated attribute values.
class Address {
 public:
  Address(std::string_view service, std::string_view name) : service_(service), name_(name) {}

  bool valid() const { return is_dbus_string(service_) && is_dbus_string(name_); }
  const char* service() const { return service_.c_str(); }
  const char* name() const { return name_.c_str(); }
  std::string label() const { return name_ + "." + service_; }

 private:
  std::string service_;
  std::string name_;
};

Error invalid_address() { return Error{"service and entry name must be UTF-8 text without NUL bytes"}; }

class SecretServiceStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read(std::string_view service, std::string_view name) override {
    const Address address(service, name);
    if (!address.valid()) return invalid_address();

    const std::lock_guard lock(service_mutex());
    GErrorSlot error;
    const Password password(lib().password_lookup_sync(schema(), nullptr, error.out(), "service", address.service(),
                                                        "name", address.name(), nullptr));
    if (error) return error.to_error("the Secret Service lookup failed");
    if (!password) return std::optional<std::string>();
    return std::optional<std::string>(password.get());
  }

  Status write(std::string_view service, std::string_view name, std::string_view value) override {
    const Address address(service, name);
    if (!address.valid()) return invalid_address();
    // The password calls take a C string; a NUL would silently cut the value short.
    if (value.find('\0') != std::string_view::npos) return Error{"the value contains a NUL byte"};

    const SecretCopy secret(value);
    const std::string label = address.label();
    const std::lock_guard lock(service_mutex());
    GErrorSlot error;
    const gboolean stored =
        lib().password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                   error.out(), "service", address.service(), "name", address.name(), nullptr);
    if (!stored) return error.to_error("the Secret Service did not store the entry");
    return {};
  }

  Status remove(std::string_view service, std::string_view name) override {
    const Address address(service, name);
    if (!address.valid()) return invalid_address();

    const std::lock_guard lock(service_mutex());
    GErrorSlot error;
    // FALSE without an error only means there was nothing to remove.
    lib().password_clear_sync(schema(), nullptr, error.out(), "service", address.service(), "name", address.name(),
                               nullptr);
    if (error) return error.to_error("the Secret Service did not remove the entry");
    return {};
  }
};

}  // namespace

Result<std::unique_ptr<CredentialStore>> open_secret_service() {
  // Without an address GLib would try to autolaunch a bus; there is no session to find then.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') return Error{"no session bus: DBUS_SESSION_BUS_ADDRESS is not set"};
  if (!loaded()) return loaded().failure();

  // Opening a session is a round trip the service itself must answer. Loading
  // collections as well would build a proxy for every item in the user's
  // keyring, which the password calls never use.
  const std::lock_guard lock(service_mutex());
  GErrorSlot error;
  SecretService* service = lib().service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
  if (service == nullptr) return error.to_error("the Secret Service did not answer");
  // libsecret keeps its own reference for the password calls.
  lib().object_unref(service);

  std::unique_ptr<CredentialStore> store = std::make_unique<SecretServiceStore>();
  return store;
}

}  // namespace platform
