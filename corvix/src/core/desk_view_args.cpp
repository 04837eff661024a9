#include "core/desk_view_args.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <vector>

#include "base/log.h"
#include "platform/net.h"
#include "core/base.h"
#include "base/unicode_text.h"

namespace corvix {

namespace {

constexpr std::string_view kTarget = "corvix_lib::desk_view";

template <class I>
std::optional<I> parse_integer(std::string_view text, int base) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  I value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A quality of 1 to 3; anything else keeps the previous value.
std::uint16_t quality_or(std::string_view text, std::uint16_t previous) {
  const auto value = parse_integer<std::uint16_t>(trim_white_space(text), 10);
  return value && *value >= 1 && *value <= 3 ? *value : previous;
}

}  // namespace

std::optional<EmbedSpec> parse_embed_spec(std::string_view value) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const auto comma = value.find(',', start);
    fields.push_back(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (fields.size() != 5) return std::nullopt;
  std::string_view parent = trim_white_space(fields[0]);
  while (parent.starts_with("0x")) parent.remove_prefix(2);
  while (parent.starts_with("0X")) parent.remove_prefix(2);
  EmbedSpec spec;
  const auto handle = parse_integer<std::int64_t>(parent, 16);
  if (!handle) return std::nullopt;
  spec.parent = *handle;
  std::int32_t* targets[] = {&spec.x, &spec.y, &spec.width, &spec.height};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto number = parse_integer<std::int32_t>(trim_white_space(fields[i + 1]), 10);
    if (!number) return std::nullopt;
    *targets[i] = *number;
  }
  if (spec.parent == 0 || spec.width <= 0 || spec.height <= 0) return std::nullopt;
  return spec;
}

std::optional<ViewerLaunchArgs> parse_viewer_args(std::span<const std::string_view> args) {
  if (args.size() < 3 || args[0] != "--desk-view" || args[1].starts_with("--") || args[2].starts_with("--"))
    return std::nullopt;
  ViewerLaunchArgs launch;
  launch.relay = args[1];
  launch.room = args[2];
  std::size_t next = 3;
  if (next < args.size() && !args[next].starts_with("--")) launch.token = args[next++];

  std::map<std::string_view, std::string_view> options;  // the last occurrence decides
  for (; next + 1 < args.size(); next += 2) options[args[next]] = args[next + 1];

  auto option = [&](std::string_view name) -> std::optional<std::string_view> {
    const auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
  };
  launch.title = option("--title") ? std::string(*option("--title")) : "ZembrikShell 远程桌面 — " + launch.room;
  if (const auto embed = option("--embed")) {
    launch.embed = parse_embed_spec(*embed);
    if (!launch.embed) {
      const std::string raw(*embed);
      std::fprintf(stderr, "[desk-view] --embed 的值不合法：%s（期望 <父窗口句柄十六进制>,<x>,<y>,<宽>,<高>）→ 退回独立顶层窗口\n",
                   raw.c_str());
      log::error(kTarget, "[desk-view] --embed 解析失败：" + raw + " → 退回独立顶层窗口（不会出现在标签页里）");
    }
  }
  if (const auto report = option("--report")) launch.report = std::string(*report);
  if (const auto fd = option("--ticket-fd")) {
    const auto number = parse_integer<int>(trim_white_space(*fd), 10);
    // The desk launcher hands the ticket over as standard input; the output
    // streams never hold one.
    if (number && (*number == 0 || *number > 2)) launch.ticket_fd = *number;
    else log::error(kTarget, "[desk-view] --ticket-fd 的值不合法：" + std::string(*fd));
  }
  if (const auto quality = option("--quality")) launch.quality = quality_or(*quality, launch.quality);
  if (const auto cap = option("--qcap")) launch.quality_cap = quality_or(*cap, launch.quality_cap);
  if (const auto relay = option("--direct-relay")) {
    const std::string_view trimmed = trim_white_space(*relay);
    const auto address = trimmed.empty() ? Result<std::string>(Error{"empty"}) : platform::resolve_socket_address(trimmed);
    if (address) {
      launch.direct_relay = address.value();
    } else {
      log::error(kTarget, "[desk-view] --direct-relay 的值解析不出地址：" + std::string(*relay) +
                              "（期望 host:port，域名或 IP 都行）→ 本会话不试直连");
    }
  }
  return launch;
}

}  // namespace corvix
