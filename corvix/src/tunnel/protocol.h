// The relay tunnel wire format: the control messages of the agent's control
// channel, the error frames of the data channels, and the request paths of
// the three channel kinds. No I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvix::tunnel {

inline constexpr std::uint16_t kRdpPort = 3389;
// A Binary frame that the tunnels send carries at most this many bytes.
inline constexpr std::size_t kChunkSize = 32768;

// The member `key` of the JSON object that is the whole text: a string's
// content, any other value as compact JSON ("3389", "true", "null", "{...}").
// None when the text is not one JSON object or has no such member.
std::optional<std::string> json_text_field(std::string_view json, std::string_view key);

// The code, or "relay_failed" when there is none.
std::string relay_error_code(const std::optional<std::string>& code);

// Every UTF-8 byte that is not an ASCII letter or digit as "%" and two
// upper-case hexadecimal digits ("-" gives "%2D").
std::string percent_encode(std::string_view text);

// A dial's port: decimal 0..65535 with one optional leading "+"; 3389 when
// the field is absent; none for anything else ("65536", "abc", "-1", "").
std::optional<std::uint16_t> dial_port(const std::optional<std::string>& field);

struct DialRequest {
  std::string conn;  // exactly as read: a string's content or the value's JSON text
  std::string host = "127.0.0.1";
  std::uint16_t port = kRdpPort;
  std::optional<std::string> bad_port;  // a "port" that is not one, as it came (the dial is refused)

  bool operator==(const DialRequest&) const = default;
};

// A control message, told by the value of its "t" member alone.
struct ControlMessage {
  enum class Kind { ignored, hello, dial, bootstrap };
  Kind kind = Kind::ignored;
  DialRequest dial;  // for a dial

  bool operator==(const ControlMessage&) const = default;
};
// "hello"; "bootstrap" (whatever else it carries); "dial" with a "conn"
// member; anything else is ignored.
ControlMessage read_control_message(std::string_view text);

// {"conn":…,"error":…,"t":"dial_failed"}
std::string dial_failed_message(std::string_view conn, std::string_view error);
// {"log":…,"ok":…,"t":"bootstrap_result"}
std::string bootstrap_result_message(std::string_view log, bool ok);

// A data channel's error frame {"t":"error","code":…,"error":…}.
struct RelayFailure {
  std::string code;
  std::string message;

  bool operator==(const RelayFailure&) const = default;
};
// None for a text that is not an object whose "t" is "error".
std::optional<RelayFailure> read_error_frame(std::string_view text);

inline constexpr std::string_view kAgentControlPath = "/tunnel/agent";
std::string agent_data_path(std::string_view conn);
std::string controller_path(std::string_view device_id, std::uint16_t port);

}  // namespace corvix::tunnel
