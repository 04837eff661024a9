#include "net/http/client.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "net/http/curl_library.h"
#include "net/trust_anchor.h"

namespace corvix::http {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl().global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
  CURL* handle = nullptr;
  const Request* request = nullptr;
  bool headers_done = false;  // the final status line and headers arrived
  std::string body;
  std::string sink_failure;
  bool over_limit = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl().easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) exchange->headers_done = true;  // interim 1xx answers carry on
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::string_view chunk(data, size * count);
  long status = 0;
  curl().easy_getinfo(exchange->handle, CURLINFO_RESPONSE_CODE, &status);
  const bool success = status >= 200 && status <= 299;
  if (success && exchange->request->sink) {
    if (!exchange->request->sink->write(chunk)) {
      exchange->sink_failure = exchange->request->sink->failure();
      return 0;
    }
    return chunk.size();
  }
  if (exchange->body.size() + chunk.size() > exchange->request->answer_limit) {
    exchange->over_limit = true;
    return 0;
  }
  exchange->body.append(chunk);
  return chunk.size();
}

struct HandleDeleter {
  void operator()(CURL* handle) const { curl().easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};

}  // namespace

std::variant<Response, Failure> perform(const Request& request) {
  if (const Status usable = net::check_header_fields(request.headers); !usable)
    return Failure{Stage::send, usable.error(), ErrorKind::invalid_argument};
  if (const auto& library = curl_library(); !library) return Failure{Stage::create, library.error()};
  global_init();
  std::unique_ptr<CURL, HandleDeleter> handle(curl().easy_init());
  if (!handle) return Failure{Stage::create, "cannot create a transfer handle"};
  CURL* transfer = handle.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto add_header = [&](const std::string& line) {
    curl_slist* grown = curl().slist_append(headers.get(), line.c_str());
    if (grown) {
      headers.release();
      headers.reset(grown);
    }
    return grown != nullptr;
  };
  bool has_accept = false;
  for (const auto& [name, value] : request.headers) {
    if (!add_header(name + ": " + value)) return Failure{Stage::create, "out of memory"};
    has_accept = has_accept || curl().strequal(name.c_str(), "Accept");
  }
  // No Accept of curl's own, no 100-continue round trip.
  if ((!has_accept && !add_header("Accept:")) || !add_header("Expect:")) return Failure{Stage::create, "out of memory"};

  Exchange exchange;
  exchange.handle = transfer;
  exchange.request = &request;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string ca = net::trust_anchor_override();

  bool configured = curl().easy_setopt(transfer, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
  configured &= curl().easy_setopt(transfer, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK;
  configured &= curl().easy_setopt(transfer, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  // 0 would mean no limit at all.
  const long timeout_ms = std::max<long>(1, static_cast<long>(request.timeout.count()));
  configured &= curl().easy_setopt(transfer, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK;
  configured &= curl().easy_setopt(transfer, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  configured &= curl().easy_setopt(transfer, CURLOPT_PROTOCOLS_STR, request.https_only ? "https" : "http,https") == CURLE_OK;
  configured &= curl().easy_setopt(transfer, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  configured &= curl().easy_setopt(transfer, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK;
  configured &= curl().easy_setopt(transfer, CURLOPT_HEADERDATA, &exchange) == CURLE_OK;
  configured &= curl().easy_setopt(transfer, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK;
  configured &= curl().easy_setopt(transfer, CURLOPT_WRITEDATA, &exchange) == CURLE_OK;
  if (!ca.empty()) {
    configured &= curl().easy_setopt(transfer, CURLOPT_CAINFO, ca.c_str()) == CURLE_OK;
    configured &= curl().easy_setopt(transfer, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (request.method == "POST") {
    const std::string& body = request.body ? *request.body : std::string();
    configured &= curl().easy_setopt(transfer, CURLOPT_POST, 1L) == CURLE_OK;
    configured &= curl().easy_setopt(transfer, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK;
    configured &= curl().easy_setopt(transfer, CURLOPT_COPYPOSTFIELDS, body.c_str()) == CURLE_OK;
  }
  if (!configured) return Failure{Stage::create, error_text[0] ? error_text : "unsupported option"};

  const CURLcode code = curl().easy_perform(transfer);
  if (code != CURLE_OK) {
    std::string message = exchange.over_limit ? std::string("body too large")
                          : !exchange.sink_failure.empty() ? exchange.sink_failure
                          : error_text[0]                 ? std::string(error_text)
                                                          : std::string(curl().easy_strerror(code));
    return Failure{exchange.headers_done ? Stage::read : Stage::send, std::move(message)};
  }
  Response response;
  curl().easy_getinfo(transfer, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(exchange.body);
  char* location = nullptr;
  if (curl().easy_getinfo(transfer, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) response.location = location;
  return response;
}

std::string_view reason_phrase(long status) {
  static const std::map<long, std::string_view> kPhrases = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"}, {204, "No Content"},
      {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
      {305, "Use Proxy"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
      {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
      {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
      {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"}, {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  const auto found = kPhrases.find(status);
  return found == kPhrases.end() ? std::string_view("<unknown status code>") : found->second;
}

HeaderList service_headers(const std::optional<std::string>& token, const HeaderList& extra,
                           std::string_view content_type) {
  HeaderList headers = {{"User-Agent", std::string(kUserAgent)}, {"Accept", "application/json"}};
  if (!content_type.empty()) headers.emplace_back("Content-Type", std::string(content_type));
  if (token) headers.emplace_back("Authorization", "Bearer " + *token);
  for (const auto& header : extra)
    if (!header.second.empty()) headers.push_back(header);
  return headers;
}

}  // namespace corvix::http
