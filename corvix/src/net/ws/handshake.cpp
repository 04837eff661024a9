#include "net/ws/handshake.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdlib>

namespace corvix::ws {

namespace {

std::string base64(const unsigned char* bytes, std::size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string ws_generate_key() {
  std::array<unsigned char, 16> bytes{};
  // OpenSSL's generator keeps its state per thread; it fails only without an entropy source.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
  return base64(bytes.data(), bytes.size());
}

std::string ws_accept_key(std::string_view key) {
  const std::string input = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
  return base64(digest.data(), digest.size());
}

std::optional<std::string> ws_header_value(std::string_view head, std::string_view name) {
  while (!head.empty()) {
    const auto end = head.find('\n');
    std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (equal_ignoring_case(trim(line.substr(0, colon)), name)) return std::string(trim(line.substr(colon + 1)));
  }
  return std::nullopt;
}

std::string ws_upgrade_request(const BaseUrl& base, std::string_view path, const HeaderList& headers,
                               std::string_view key) {
  std::string request;
  request.reserve(256);
  auto line = [&request](std::string_view a, std::string_view b = {}) {
    request.append(a).append(b).append("\r\n");
  };
  request.append("GET ").append(base.path).append(path).append(" HTTP/1.1\r\n");
  line("Host: ", host_header(base));
  line("Upgrade: websocket");
  line("Connection: Upgrade");
  line("Sec-WebSocket-Key: ", key);
  line("Sec-WebSocket-Version: 13");
  line("User-Agent: ZembrikShell/1.0");
  for (const auto& [name, value] : headers)
    if (!value.empty()) request.append(name).append(": ").append(value).append("\r\n");
  request.append("\r\n");
  return request;
}

std::optional<std::size_t> ws_head_end(std::string_view bytes, std::size_t from) {
  const auto found = bytes.find("\r\n\r\n", from >= 3 ? from - 3 : 0);
  if (found == std::string_view::npos) return std::nullopt;
  return found + 4;
}

std::uint16_t ws_response_status(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  int word = 0;
  while (!line.empty()) {
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    std::size_t size = 0;
    while (size < line.size() && !is_blank(line[size])) ++size;
    if (size == 0) break;
    if (++word == 2) {
      const auto value = parse_decimal(line.substr(0, size));
      return value && *value <= 65535 ? static_cast<std::uint16_t>(*value) : 0;
    }
    line.remove_prefix(size);
  }
  return 0;
}

UpgradeVerdict ws_check_upgrade_head(std::string_view head, std::string_view key) {
  const std::uint16_t status = ws_response_status(head);
  if (status != 101) {
    const std::uint64_t length = parse_decimal(ws_header_value(head, "content-length").value_or("")).value_or(0);
    return UpgradeRefused{status, length >= 1 && length <= kErrorBodyLimit ? length : 0};
  }
  const std::string expected = ws_accept_key(key);
  const std::string received = ws_header_value(head, "sec-websocket-accept").value_or("");
  if (received != expected) return Error{"Sec-WebSocket-Accept 校验失败（期望 " + expected + "，收到 " + received + "）"};
  return std::monostate{};
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace corvix::ws
