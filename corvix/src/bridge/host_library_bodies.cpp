#include "bridge/host_library_bodies.h"

#include <array>

#include "state/credentials.h"

namespace corvix::bridge::bodies {

namespace {

constexpr std::array<std::string_view, 2> kSecrets = {"password", "passphrase"};

bool is_base36(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// "host-", the creation time in base 36, "-" and six base-36 characters.
bool is_entry_id(std::string_view id) {
  constexpr std::string_view prefix = "host-";
  constexpr std::size_t suffix = 6;
  if (!id.starts_with(prefix) || id.size() < prefix.size() + 2 + suffix) return false;
  const std::size_t dash = id.size() - suffix - 1;
  if (id[dash] != '-') return false;
  for (std::size_t i = prefix.size(); i < id.size(); ++i)
    if (i != dash && !is_base36(id[i])) return false;
  return true;
}

Result<std::string> text_or_null(const std::optional<std::string>& value) {
  if (!value) return std::string("null");
  return record::to_text(*value, record::Style::compact);
}

}  // namespace

Result<std::string> host_library_secret_name(std::string_view entry_id, std::string_view secret) {
  if (!is_entry_id(entry_id)) return Error{"invalid host library entry id"};
  bool known = false;
  for (std::string_view name : kSecrets) known = known || name == secret;
  if (!known) return Error{"unknown host library secret `" + std::string(secret) + "`"};
  return "host-library-" + std::string(secret) + ":" + std::string(entry_id);
}

// An empty value removes the entry's secret.
Result<std::string> host_library_secret_set(App&, const Args& args) {
  const auto name = host_library_secret_name(args.get<std::string>(0), args.get<std::string>(1));
  if (!name) return Error{name.error()};
  const std::string& value = args.get<std::string>(2);
  const Status done = value.empty() ? store::credential_remove(name.value()) : store::credential_write(name.value(), value);
  if (!done) return Error{done.error()};
  return std::string("null");
}

Result<std::string> host_library_secret_get(App&, const Args& args) {
  const auto name = host_library_secret_name(args.get<std::string>(0), args.get<std::string>(1));
  if (!name) return Error{name.error()};
  const auto value = store::credential_lookup(name.value());
  if (!value) return Error{value.error()};
  return text_or_null(value.value());
}

// Removes every secret of the entry.
Result<std::string> host_library_secret_delete(App&, const Args& args) {
  for (std::string_view secret : kSecrets) {
    const auto name = host_library_secret_name(args.get<std::string>(0), secret);
    if (!name) return Error{name.error()};
    if (const Status removed = store::credential_remove(name.value()); !removed) return Error{removed.error()};
  }
  return std::string("null");
}

}  // namespace corvix::bridge::bodies
