#include "system/open_link.h"

#include "net/http/url.h"
#include "platform/spawn.h"

namespace corvix::system {

namespace {

constexpr std::size_t kMaxLink = 8192;

bool has_space_or_control(std::string_view text) {
  for (const unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

Result<std::string> checked_web_link(std::string_view url) {
  if (url.empty() || url.size() > kMaxLink) return Error{"the link is empty or too long"};
  if (has_space_or_control(url)) return Error{"the link holds white space or control characters"};
  const auto parts = http::parse_url(url);
  if (!parts) return Error{"the link is not a valid address"};
  if (parts->scheme != "http" && parts->scheme != "https") return Error{"only http and https links are opened"};
  if (parts->host.empty()) return Error{"the link names no host"};
  return std::string(url);
}

Status open_web_link(std::string_view url) {
  Result<std::string> link = checked_web_link(url);
  if (!link) return link.failure();
  if (Status started = platform::spawn_detached("xdg-open", {link.value()}); !started)
    return started.failure().with_context("cannot start xdg-open");
  return {};
}

}  // namespace corvix::system
