// The sign-on client: where sign-on requests go, the client identifier that
// goes with them, the session cookie, and the reading of a sign-in answer, a
// profile and a failure. Stateless.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "account/service_api.h"
#include "base/record/record.h"
#include "core/base.h"

namespace corvix::account {

using http::Json;

using OrderedJson = nlohmann::ordered_json;

inline constexpr std::string_view kDefaultSsoOrigin = "https://sso.zembrik.com";
inline constexpr std::string_view kSsoClientId = "qx_7TmRwPa3Lz8NvEy5KdUo2S";

// ZEMBRIK_SSO_ORIGIN when it is set, else the maker's; without a trailing "/".
std::string sso_origin();
// sso_origin() followed by "/api/sso/v1".
std::string sso_api_base();

// The header "Cookie" with "zembrik_sid=" and the session id as it is.
http::HeaderList session_cookie(std::string_view sid);

// POST the API base + path with client_id first, then the fields in order.
Result<Json> sso_post(std::string_view path, const http::HeaderList& fields);
// GET a full address, with the session cookie when a sid is given; 15 seconds.
Result<Json> sso_get(const std::string& url, const std::optional<std::string>& sid);
// The API base + path + "?" (or "&") + "client_id=" + the identifier, then
// "&name=value" per pair with the value url-encoded.
std::string sso_query_url(std::string_view path, const http::HeaderList& query);

// {"user_id", "email", "phone", "display_name", "avatar_url"}: each the answer's
// top-level text member, else "", in this order.
OrderedJson parse_sso_profile(const Json& answer);
// {"session_id": the top-level text, else "", "user": the profile}.
OrderedJson sso_login_result(const Json& answer);
// What the sign-in commands answer, as the two functions above write it.
struct SsoProfile {
  std::string user_id;
  std::string email;
  std::string phone;
  std::string display_name;
  std::string avatar_url;
};
struct SsoSignIn {
  std::string session_id;
  SsoProfile user;
};
struct SsoUser {
  SsoProfile user;
};

// {"error": code, "message": description} of the service error body in a
// failure text; "unknown" and the whole text when it has none.
std::string sso_error_text(std::string_view failure);

}  // namespace corvix::account

namespace zembrik::record {
ZEMBRIK_RECORD(corvix::account::SsoProfile, user_id, email, phone, display_name, avatar_url);
ZEMBRIK_RECORD(corvix::account::SsoSignIn, session_id, user);
ZEMBRIK_RECORD(corvix::account::SsoUser, user);
}  // namespace zembrik::record
