#include "net/http/curl_library.h"
#include "net/http/url.h"


#include <memory>

namespace corvix::http {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl().url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl().url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl().free(text);
  return out;
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  if (!curl_library()) return std::nullopt;
  Url url(curl().url());
  if (!url || text.find('\0') != std::string_view::npos) return std::nullopt;
  if (curl().url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  parts.scheme = ascii_lower(part(url.get(), CURLUPART_SCHEME).value_or(""));
  std::string host = part(url.get(), CURLUPART_HOST).value_or("");
  while (!host.empty() && host.back() == '.') host.pop_back();
  parts.host = ascii_lower(std::move(host));
  parts.path = part(url.get(), CURLUPART_PATH).value_or("");
  return parts;
}

}  // namespace corvix::http
