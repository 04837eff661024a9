// The maker's HTTP API: its base URL setting, the request builder (GET, JSON
// POST, form POST with the fixed headers, a bearer token and extra headers)
// and the fetch of a service document used by the update check and the
// announcements.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "net/http/client.h"
#include "base/record/codec.h"
#include "core/base.h"

namespace corvix::http {

using Json = record::Json;

inline constexpr std::chrono::seconds kPostTimeout{15};
inline constexpr std::string_view kDefaultServiceBaseUrl = "https://www.zembrik.com";

// ZEMBRIK_SERVICE_URL when it is set, else the maker's origin; without a
// trailing "/".
std::string service_base_url();
// The host of the base URL, lower case, without trailing dots.
std::string service_host();

Result<Json> http_get_json(const std::string& url, const std::optional<std::string>& token, const HeaderList& extra,
                           std::chrono::milliseconds timeout);
Result<Json> http_post_json(const std::string& url, const std::optional<std::string>& token, const HeaderList& extra,
                            const Json& body);
// The same with the body already written as JSON text (members in the writer's order).
Result<Json> http_post_json_text(const std::string& url, const std::optional<std::string>& token, const HeaderList& extra,
                                 std::string body);
Result<Json> http_post_form(const std::string& url, const std::optional<std::string>& token, const HeaderList& extra,
                            const HeaderList& fields);

// Percent-encoding of the UTF-8 bytes: letters, digits and "-._~" stay, every
// other byte becomes "%" and two upper-case hexadecimal digits.
std::string url_encode(std::string_view text);
// The application/x-www-form-urlencoded serialiser of the WHATWG URL
// Standard for one name or value: a space becomes "+", letters, digits and
// "*-._" stay, every other byte is percent-encoded.
std::string form_urlencode(std::string_view text);

// A 2xx body as JSON: blank is an error, a page that begins with "<" is an
// error, any other text that is not JSON is a JSON string.
Result<Json> http_read_json(std::string_view body);

// The error texts of one service document's fetch.
struct DocumentMessages {
  std::string_view request;  // "Failed to request ... endpoint: "
  std::string_view read;     // "Failed to read ... response: "
  std::string_view status;   // "... endpoint returned an error status: HTTP "
  std::string_view parse;    // "Failed to parse ... response: "
};

// GET with User-Agent and Accept, the body parsed as one JSON document.
Result<Json> fetch_service_document(const std::string& url, std::chrono::milliseconds timeout, const DocumentMessages& messages);

}  // namespace corvix::http
