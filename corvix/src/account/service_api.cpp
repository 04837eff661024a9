#include "account/service_api.h"

#include <cstdlib>
#include <memory>

#include "net/http/url.h"
#include "base/record/outside_json.h"
#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix::http {

namespace {

constexpr std::size_t kPageExcerpt = 180;

Result<Json> exchange(Request request) {
  const std::string_view failed = request.method == "GET" ? "HTTP GET request failed: " : "HTTP POST request failed: ";
  auto outcome = perform(request);
  if (auto* failure = std::get_if<Failure>(&outcome)) {
    switch (failure->stage) {
      case Stage::create: return Error{"Failed to create HTTP client: " + failure->message};
      case Stage::send: return Error{std::string(failed) + failure->message, failure->kind};
      case Stage::read: return Error{"Failed to read response: " + failure->message};
    }
  }
  const Response& response = std::get<Response>(outcome);
  const std::string body = decode_utf8_lossy(response.body);
  if (response.status < 200 || response.status > 299)
    return Error{"HTTP " + std::to_string(response.status) + " " + std::string(reason_phrase(response.status)) + ": " + body};
  return http_read_json(body);
}

}  // namespace

std::string service_base_url() {
  std::string url(kDefaultServiceBaseUrl);
  if (const char* setting = std::getenv("ZEMBRIK_SERVICE_URL"); setting && *setting) url = setting;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string service_host() {
  const auto parts = parse_url(service_base_url());
  return parts ? parts->host : std::string();
}

Result<Json> http_get_json(const std::string& url, const std::optional<std::string>& token, const HeaderList& extra,
                           std::chrono::milliseconds timeout) {
  Request request;
  request.url = url;
  request.headers = service_headers(token, extra, {});
  request.timeout = timeout;
  return exchange(std::move(request));
}

Result<Json> http_post_json(const std::string& url, const std::optional<std::string>& token, const HeaderList& extra,
                            const Json& body) {
  std::string text;
  try {
    text = body.dump();
  } catch (const Json::exception& e) {
    return Error{std::string("HTTP POST request failed: ") + e.what()};
  }
  return http_post_json_text(url, token, extra, std::move(text));
}

Result<Json> http_post_json_text(const std::string& url, const std::optional<std::string>& token, const HeaderList& extra,
                                 std::string body) {
  Request request;
  request.method = "POST";
  request.url = url;
  request.headers = service_headers(token, extra, "application/json");
  request.body = std::move(body);
  request.timeout = kPostTimeout;
  return exchange(std::move(request));
}

Result<Json> http_post_form(const std::string& url, const std::optional<std::string>& token, const HeaderList& extra,
                            const HeaderList& fields) {
  Request request;
  request.method = "POST";
  request.url = url;
  request.headers = service_headers(token, extra, "application/x-www-form-urlencoded");
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += form_urlencode(name) + "=" + form_urlencode(value);
  }
  request.body = std::move(body);
  request.timeout = kPostTimeout;
  return exchange(std::move(request));
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void percent_encode(std::string& out, unsigned char byte) {
  out += '%';
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
}

bool ascii_alnum(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

}  // namespace

std::string url_encode(std::string_view text) {
  std::string out;
  for (const unsigned char byte : text) {
    if (ascii_alnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out += static_cast<char>(byte);
    } else {
      percent_encode(out, byte);
    }
  }
  return out;
}

std::string form_urlencode(std::string_view text) {
  std::string out;
  for (const unsigned char byte : text) {
    if (byte == ' ') {
      out += '+';
    } else if (ascii_alnum(byte) || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
      out += static_cast<char>(byte);
    } else {
      percent_encode(out, byte);
    }
  }
  return out;
}

Result<Json> http_read_json(std::string_view body) {
  const std::string_view trimmed = trim_white_space(body);
  if (trimmed.empty()) return Error{"Server returned an empty response"};
  auto value = record::parse_outside_json(trimmed);
  if (value) return value;
  if (record::too_deep(value.failure())) 
    return Error{"Server returned " + std::string(record::kJsonTooDeep), ErrorKind::invalid_data};
  if (trimmed.front() == '<')
    return Error{"Server returned non-JSON content: " + std::string(first_characters(trimmed, kPageExcerpt))};
  return Json(std::string(trimmed));
}

Result<Json> fetch_service_document(const std::string& url, std::chrono::milliseconds timeout, const DocumentMessages& messages) {
  Request request;
  request.url = url;
  request.headers = service_headers(std::nullopt, {}, "");
  request.timeout = timeout;
  auto outcome = perform(request);
  if (auto* failure = std::get_if<Failure>(&outcome)) {
    switch (failure->stage) {
      case Stage::create: return Error{"Failed to create HTTP client: " + failure->message};
      case Stage::send: return Error{std::string(messages.request) + failure->message};
      case Stage::read: return Error{std::string(messages.read) + failure->message};
    }
  }
  const Response& response = std::get<Response>(outcome);
  if (response.status < 200 || response.status > 299)
    return Error{std::string(messages.status) + std::to_string(response.status) + " " + std::string(reason_phrase(response.status))};
  auto document = record::parse_outside_json(decode_utf8_lossy(response.body));
  if (!document) return Error{std::string(messages.parse) + document.error(), ErrorKind::invalid_data};
  return document;
}

}  // namespace corvix::http
