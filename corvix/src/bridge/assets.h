// The front end's files, served by both hosts from the root of their origin,
// and the content security policy that both send with them.
#pragma once

#include <string_view>

namespace corvix::bridge {

struct Asset {
  std::string_view path;          // "/index.html"
  std::string_view content_type;  // "text/html; charset=utf-8"
  std::string_view bytes;
};

class Assets {
 public:
  virtual ~Assets() = default;
  // The file at `path` ("/" is "/index.html"); null when there is none.
  virtual const Asset* find(std::string_view path) const = 0;
};

// The files compiled into this program.
const Assets& builtin_assets();

// Sent as the Content-Security-Policy header with every asset; the same text
// stands in index.html's meta element.
std::string_view content_security_policy();

// Whether `uri` is on the one other origin that the policy lets a frame show.
bool may_be_framed(std::string_view uri);

// Script that each desktop view runs before its page: native events arrive as
// window events of type "corvix-event" whose detail is the envelope object.
std::string_view event_bridge_script();

}  // namespace corvix::bridge
