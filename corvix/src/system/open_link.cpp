#include "system/open_link.h"

#include <glib.h>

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
  const std::string text(url);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return Error{"the link is not a valid address"};
  const char* scheme = g_uri_get_scheme(uri);
  const bool web = g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0;
  const char* host = g_uri_get_host(uri);
  const bool has_host = host && *host;
  g_uri_unref(uri);
  if (!web) return Error{"only http and https links are opened"};
  if (!has_host) return Error{"the link names no host"};
  return text;
}

Status open_web_link(std::string_view url) {
  Result<std::string> link = checked_web_link(url);
  if (!link) return link.failure();
  if (Status started = platform::spawn_detached("xdg-open", {link.value()}); !started)
    return started.failure().with_context("cannot start xdg-open");
  return {};
}

}  // namespace corvix::system
