#include "devices/job_payloads.h"

#include <algorithm>
#include <charconv>

#include "account/devices_client.h"
#include "base/record/outside_json.h"
#include "base/unicode_text.h"

namespace corvix::devices {

namespace {

// The payload as a JSON object, or the parser's message.
Result<Json> payload_object(std::string_view payload) {
  auto parsed = record::parse_outside_json(payload);
  if (!parsed) return Error{"payload 不是合法 JSON：" + parsed.error(), ErrorKind::invalid_data};
  return parsed;
}

std::string text_member(const Json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return {};
  return std::string(trim_white_space(found->get_ref<const std::string&>()));
}

const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool valid_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size() && value >= 1 && value <= 65535;
}

}  // namespace

std::optional<std::string> answer_failure(const Json& answer) {
  const Json* code = member(answer, "error");
  if (!code || !code->is_string() || code->get_ref<const std::string&>().empty()) return std::nullopt;
  std::string description = text_member(answer, "error_description");
  if (description.empty()) description = text_member(answer, "message");
  if (description.empty()) description = code->get<std::string>();
  return account::error_json(code->get<std::string>(), description);
}

std::string error_code_of(std::string_view error_text) {
  const auto parsed = record::parse_outside_json(error_text);
  return parsed ? text_member(parsed.value(), "error") : std::string();
}

bool is_revoked_credential(std::string_view error_text) {
  const std::string code = error_code_of(error_text);
  return code == "device_credential_invalid" || code == "unauthorized";
}

int heartbeat_interval_secs(const Json& answer) {
  const Json* online = member(answer, "online_secs");
  if (!online || !online->is_number_integer()) return 30;
  if (online->is_number_unsigned()) {
    const auto n = online->get<std::uint64_t>();
    if (n == 0) return 30;
    return static_cast<int>(std::clamp<std::uint64_t>(n / 3, 15, 120));
  }
  const auto n = online->get<std::int64_t>();
  if (n <= 0) return 30;
  return static_cast<int>(std::clamp<std::int64_t>(n / 3, 15, 120));
}

Result<DeskStart> parse_desk_start_payload(std::string_view payload) {
  auto object = payload_object(payload);
  if (!object) return std::move(object).failure();
  DeskStart start{text_member(object.value(), "relay"), text_member(object.value(), "room"),
                  text_member(object.value(), "ticket")};
  if (start.relay.empty()) return Error{"payload 缺 relay（中继地址）", ErrorKind::invalid_data};
  if (start.room.empty()) return Error{"payload 缺 room（房间名）", ErrorKind::invalid_data};
  if (start.ticket.empty()) return Error{"payload 缺 ticket（房间票据）", ErrorKind::invalid_data};
  return start;
}

std::optional<std::uint32_t> parse_qcap(std::string_view payload) {
  const auto object = record::parse_outside_json(payload);
  const Json* qcap = object ? member(object.value(), "qcap") : nullptr;
  if (!qcap) return std::nullopt;
  std::uint64_t value = 0;
  if (qcap->is_string()) {
    std::string_view digits = trim_white_space(qcap->get_ref<const std::string&>());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  } else if (qcap->is_number_unsigned()) {
    value = qcap->get<std::uint64_t>();
  } else {
    return std::nullopt;
  }
  if (value < 1 || value > 3) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool parse_force_flag(std::string_view payload) {
  const auto object = record::parse_outside_json(payload);
  const Json* force = object ? member(object.value(), "force") : nullptr;
  if (!force) return false;
  if (force->is_boolean()) return force->get<bool>();
  if (force->is_number_unsigned()) return force->get<std::uint64_t>() != 0 && force->get<std::uint64_t>() <= INT64_MAX;
  if (force->is_number_integer()) return force->get<std::int64_t>() != 0;
  if (force->is_string()) {
    const std::string_view text = trim_white_space(force->get_ref<const std::string&>());
    return text == "1" || text == "yes" || text == "true";
  }
  return false;
}

Status check_relay(std::string_view relay, std::string_view service_host) {
  const auto refused = [&] {
    return Error{"payload 的 relay 不是本服务的安全中继地址：" + std::string(relay), ErrorKind::invalid_data};
  };
  std::string_view rest = relay;
  bool with_scheme = false;
  for (const std::string_view scheme : {"wss://", "https://"}) {
    if (lower(rest.substr(0, scheme.size())) == scheme) {
      rest.remove_prefix(scheme.size());
      with_scheme = true;
      break;
    }
  }
  if (!with_scheme && rest.find("://") != std::string_view::npos) return refused();
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (!with_scheme && authority.size() != rest.size()) return refused();
  if (authority.find('@') != std::string_view::npos || authority.empty()) return refused();
  std::string_view host = authority;
  const auto colon = authority.rfind(':');
  if (colon != std::string_view::npos) {
    if (!valid_port(authority.substr(colon + 1))) return refused();
    host = authority.substr(0, colon);
  } else if (!with_scheme) {
    return refused();  // the bare form names its port
  }
  std::string name = lower(host);
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty() || name != service_host) return refused();
  return {};
}

Result<AssistRequestEvent> parse_assist_request_payload(std::string_view payload) {
  auto object = payload_object(payload);
  if (!object) return std::move(object).failure();
  const Json& o = object.value();
  AssistRequestEvent event;
  event.requestId = text_member(o, "request_id");
  if (event.requestId.empty()) return Error{"payload 缺 request_id", ErrorKind::invalid_data};
  event.from = text_member(o, "from");
  if (event.from.empty()) event.from = "有人";
  event.fromDev = text_member(o, "from_dev");
  event.ip = text_member(o, "ip");
  event.ttl = 60;
  if (const Json* ttl = member(o, "ttl"); ttl && ttl->is_number_unsigned())
    event.ttl = static_cast<std::uint32_t>(std::min<std::uint64_t>(ttl->get<std::uint64_t>(), 600));
  return event;
}

}  // namespace corvix::devices
