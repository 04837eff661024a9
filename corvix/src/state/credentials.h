// The process's credential store: the Secret Service when one answers, with a
// store in process memory behind it. A value that the Secret Service cannot
// keep (or that it does not read back unchanged) is kept in memory for the life
// of the process, so it is neither lost nor written anywhere in the clear.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "core/base.h"

namespace corvix::store {

// Replaces the durable store (tests; null: memory only). By default the
// Secret Service is opened at first use.
void use_credential_store(std::unique_ptr<platform::CredentialStore> durable);

// The entry's value, kept-in-memory values first; none when there is none.
Result<std::optional<std::string>> credential_lookup(std::string_view name);
// Writes the value; when the durable store refuses it the value is kept in
// memory and the refusal is returned.
Status credential_write(std::string_view name, std::string_view value);
// Removes the entry wherever it is; succeeds when it is gone.
Status credential_remove(std::string_view name);

// The entry's value; none when missing, empty or unreadable (logged).
std::optional<std::string> credential_read(std::string_view name);
// True when the durable store now holds the value, read back unchanged; an
// empty value deletes the entry instead. Failures are logged.
bool credential_save(std::string_view name, std::string_view value);
// True when the entry is gone afterwards; failures are logged.
bool credential_delete(std::string_view name);

// Keeps the value in process memory only, never in the durable store; an empty
// value removes it.
void credential_keep_for_session(std::string_view name, std::string_view value);
// The value kept in process memory; none when missing or empty.
std::optional<std::string> credential_read_kept(std::string_view name);

}  // namespace corvix::store
