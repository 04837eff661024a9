// The host library's secrets: one credential-store entry per secret and host
// entry, named after the entry's id. The list itself lives in the page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/command.h"

namespace corvix::bridge::bodies {

// The credential-store name of one secret ("password" or "passphrase") of a
// host-library entry; an error for an id or secret outside the allowed forms.
Result<std::string> host_library_secret_name(std::string_view entry_id, std::string_view secret);

Result<std::string> host_library_secret_set(App&, const Args&);
Result<std::string> host_library_secret_get(App&, const Args&);
Result<std::string> host_library_secret_delete(App&, const Args&);

}  // namespace corvix::bridge::bodies
