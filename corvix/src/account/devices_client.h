// The devices service client: GET and form POST below the devices base
// address, and the one conversion of a failed request into the command error
// text {"error": code, "message": text}. Stateless; nothing is retried or logged.
#pragma once

#include <string>
#include <string_view>

#include "account/service_api.h"
#include "core/base.h"

namespace corvix::account {

using http::Json;

// The service base address followed by "/api/devices".
std::string devices_base_url();

// GET base + path (joined as they are) with the headers, 15 seconds in all.
Result<Json> devices_get(std::string_view path, const http::HeaderList& headers);
// POST base + path with the form fields in order, 15 seconds in all.
Result<Json> devices_post(std::string_view path, const http::HeaderList& form, const http::HeaderList& headers);

// The code and description of a service error body that starts at the first
// "{" of the text; ("unknown", the whole text) when there is none to read.
struct ErrorBody {
  std::string code;
  std::string description;

  bool operator==(const ErrorBody&) const = default;
};
ErrorBody parse_error_body(std::string_view text);

// {"error": code, "message": description} as compact JSON; "transport_error"
// with the whole failure text when the body gives no usable code.
std::string devices_error_json(std::string_view failure);

// A query value for the devices service and the relay: every byte of the
// UTF-8 text other than an ASCII letter or digit as "%" and two upper-case
// hexadecimal digits, so that no value can add a parameter.
std::string query_encode(std::string_view text);

// Compact JSON of {"error": code, "message": message}, non-ASCII as it is.
std::string error_json(std::string_view code, std::string_view message);

}  // namespace corvix::account
