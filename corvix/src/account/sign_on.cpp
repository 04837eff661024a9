#include "account/sign_on.h"

#include <chrono>
#include <cstdlib>

#include "account/devices_client.h"

namespace corvix::account {

namespace {

constexpr std::chrono::seconds kGetTimeout{15};

std::string text_member(const Json& answer, const char* name) {
  if (!answer.is_object()) return {};
  const auto found = answer.find(name);
  return found != answer.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string sso_origin() {
  std::string origin(kDefaultSsoOrigin);
  if (const char* setting = std::getenv("ZEMBRIK_SSO_ORIGIN"); setting && *setting) origin = setting;
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin;
}

std::string sso_api_base() { return sso_origin() + "/api/sso/v1"; }

http::HeaderList session_cookie(std::string_view sid) { return {{"Cookie", "zembrik_sid=" + std::string(sid)}}; }

Result<Json> sso_post(std::string_view path, const http::HeaderList& fields) {
  http::HeaderList form = {{"client_id", std::string(kSsoClientId)}};
  form.insert(form.end(), fields.begin(), fields.end());
  return http::http_post_form(sso_api_base() + std::string(path), std::nullopt, {}, form);
}

Result<Json> sso_get(const std::string& url, const std::optional<std::string>& sid) {
  return http::http_get_json(url, std::nullopt, sid ? session_cookie(*sid) : http::HeaderList{}, kGetTimeout);
}

std::string sso_query_url(std::string_view path, const http::HeaderList& query) {
  std::string url(path);
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += "client_id=";
  url += kSsoClientId;
  for (const auto& [name, value] : query) url += "&" + name + "=" + http::url_encode(value);
  return sso_api_base() + url;
}

OrderedJson parse_sso_profile(const Json& answer) {
  OrderedJson profile = OrderedJson::object();
  for (const char* name : {"user_id", "email", "phone", "display_name", "avatar_url"}) profile[name] = text_member(answer, name);
  return profile;
}

OrderedJson sso_login_result(const Json& answer) {
  OrderedJson result = OrderedJson::object();
  result["session_id"] = text_member(answer, "session_id");
  result["user"] = parse_sso_profile(answer);
  return result;
}

std::string sso_error_text(std::string_view failure) {
  const ErrorBody body = parse_error_body(failure);
  return error_json(body.code, body.description);
}

}  // namespace corvix::account
