#include "tunnel/protocol.h"

#include <nlohmann/json.hpp>

#include "base/record/outside_json.h"
#include "net/ws/handshake.h"

namespace corvix::tunnel {

namespace {

using Json = nlohmann::json;

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::optional<std::string> json_text_field(std::string_view json, std::string_view key) {
  const auto parsed = record::parse_outside_json(json);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  const Json& value = parsed.value();
  const auto member = value.find(key);
  if (member == value.end()) return std::nullopt;
  if (member->is_string()) return member->get<std::string>();
  return compact(*member);
}

std::string relay_error_code(const std::optional<std::string>& code) { return code.value_or("relay_failed"); }

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

std::optional<std::uint16_t> dial_port(const std::optional<std::string>& field) {
  if (!field) return kRdpPort;
  const auto number = ws::parse_decimal(*field);
  if (!number || *number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*number);
}

ControlMessage read_control_message(std::string_view text) {
  const auto parsed = record::parse_outside_json(text);
  if (!parsed || !parsed.value().is_object()) return {};
  const Json& value = parsed.value();
  const auto type = value.find("t");
  if (type == value.end() || !type->is_string()) return {};
  const std::string& t = type->get_ref<const std::string&>();
  if (t == "hello") return {ControlMessage::Kind::hello, {}};
  if (t == "bootstrap") return {ControlMessage::Kind::bootstrap, {}};
  if (t != "dial") return {};
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    const auto member = value.find(key);
    if (member == value.end()) return std::nullopt;
    return member->is_string() ? member->get<std::string>() : compact(*member);
  };
  auto conn = text_of("conn");
  if (!conn) return {};
  ControlMessage message{ControlMessage::Kind::dial, {}};
  message.dial.conn = std::move(*conn);
  if (auto host = text_of("host")) message.dial.host = std::move(*host);
  const auto port = text_of("port");
  if (const auto number = dial_port(port)) {
    message.dial.port = *number;
  } else {
    message.dial.port = 0;
    message.dial.bad_port = port;
  }
  return message;
}

std::string dial_failed_message(std::string_view conn, std::string_view error) {
  // Members of nlohmann's object sort by key: conn, error, t.
  return compact(Json{{"conn", conn}, {"error", error}, {"t", "dial_failed"}});
}

std::string bootstrap_result_message(std::string_view log, bool ok) {
  return compact(Json{{"log", log}, {"ok", ok}, {"t", "bootstrap_result"}});
}

std::optional<RelayFailure> read_error_frame(std::string_view text) {
  if (json_text_field(text, "t") != "error") return std::nullopt;
  return RelayFailure{relay_error_code(json_text_field(text, "code")), json_text_field(text, "error").value_or("")};
}

std::string agent_data_path(std::string_view conn) { return "/tunnel/agent/data?conn=" + percent_encode(conn); }

std::string controller_path(std::string_view device_id, std::uint16_t port) {
  return "/tunnel/controller?device_id=" + percent_encode(device_id) + "&port=" + std::to_string(port);
}

}  // namespace corvix::tunnel
