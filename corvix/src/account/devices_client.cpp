#include "account/devices_client.h"

#include <chrono>

#include "base/record/outside_json.h"

namespace corvix::account {

namespace {

constexpr std::chrono::seconds kRequestTimeout{15};

Result<Json> mapped(Result<Json> answer) {
  if (answer) return answer;
  return Error{devices_error_json(answer.error()), answer.failure().kind};
}

}  // namespace

std::string devices_base_url() { return http::service_base_url() + "/api/devices"; }

Result<Json> devices_get(std::string_view path, const http::HeaderList& headers) {
  return mapped(http::http_get_json(devices_base_url() + std::string(path), std::nullopt, headers, kRequestTimeout));
}

Result<Json> devices_post(std::string_view path, const http::HeaderList& form, const http::HeaderList& headers) {
  return mapped(http::http_post_form(devices_base_url() + std::string(path), std::nullopt, headers, form));
}

ErrorBody parse_error_body(std::string_view text) {
  const ErrorBody unreadable{"unknown", std::string(text)};
  const auto brace = text.find('{');
  if (brace == std::string_view::npos) return unreadable;
  const auto parsed = record::parse_outside_json(text.substr(brace));
  if (!parsed) return unreadable;
  const Json& body = parsed.value();
  ErrorBody read{"unknown", ""};
  if (body.is_object()) {
    if (const auto code = body.find("error"); code != body.end() && code->is_string()) read.code = code->get<std::string>();
    if (const auto description = body.find("error_description"); description != body.end() && description->is_string())
      read.description = description->get<std::string>();
  }
  if (read.code.empty()) return unreadable;
  if (read.description.empty()) read.description = read.code;
  return read;
}

std::string devices_error_json(std::string_view failure) {
  const ErrorBody body = parse_error_body(failure);
  if (body.code != "unknown") return error_json(body.code, body.description);
  return error_json("transport_error", failure);
}

std::string query_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
      out += c;
    } else {
      ((out += '%') += kHex[byte >> 4]) += kHex[byte & 15];
    }
  }
  return out;
}

std::string error_json(std::string_view code, std::string_view message) {
  Json object = Json::object();
  object["error"] = std::string(code);
  object["message"] = std::string(message);
  // "error" sorts before "message": the members come out in that order.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvix::account
