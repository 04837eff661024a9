#include "entry/command_line.h"

#include "support/decimal.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace quenlo::entry {

namespace {

using support::parse_unsigned;

// The words in the order they are tried.
constexpr std::array<std::pair<Action, std::string_view>, 29> kWords{{
    {Action::service, "--service"},
    {Action::agent, "--agent"},
    {Action::desk_host, "desk-host"},
    {Action::envdump, "--envdump"},
    {Action::rogue, "rogue"},
    {Action::svc_install, "svc-install"},
    {Action::svc_uninstall, "svc-uninstall"},
    {Action::svc_start, "svc-start"},
    {Action::svc_stop, "svc-stop"},
    {Action::envplain, "envplain"},
    {Action::sessions, "sessions"},
    {Action::clipdemo, "clipdemo"},
    {Action::filedemo, "filedemo"},
    {Action::selftest, "selftest"},
    {Action::sink, "sink"},
    {Action::selfheal, "selfheal"},
    {Action::rb, "rb"},
    {Action::ring, "ring"},
    {Action::zc, "zc"},
    {Action::roundtrip, "roundtrip"},
    {Action::var, "var"},
    {Action::conv, "conv"},
    {Action::gpu, "gpu"},
    {Action::hwscan, "hwscan"},
    {Action::ab, "ab"},
    {Action::probe, "probe"},
    {Action::enc_why, "enc-why"},
    {Action::info, "info"},
    {Action::hw, "hw"},
}};

constexpr std::string_view kSelftestPrefix = "--selftest=";

// The arguments after the action's word. Options are read left to right: an
// option that takes a value takes the argument after it, whatever that looks
// like, and that argument is not read as an option itself; where an option
// stands twice, the first one counts.
class Arguments {
 public:
  Arguments(std::span<const std::string> rest, std::initializer_list<std::string_view> valued) : rest_(rest) {
    for (std::size_t i = 0; i < rest_.size(); ++i) {
      const std::string& argument = rest_[i];
      if (std::find(valued.begin(), valued.end(), argument) == valued.end()) {
        bare_.push_back(argument);
        continue;
      }
      std::optional<std::string> value;
      if (i + 1 < rest_.size()) value = rest_[++i];
      values_.try_emplace(argument, std::move(value));
    }
  }

  // The argument at this place after the word, read as a position.
  std::optional<std::string> at(std::size_t index) const {
    return index < rest_.size() ? std::optional(rest_[index]) : std::nullopt;
  }
  bool has(std::string_view word) const {
    return std::find(bare_.begin(), bare_.end(), word) != bare_.end();
  }
  std::optional<std::string> after(std::string_view option) const {
    const auto found = values_.find(std::string(option));
    return found == values_.end() ? std::nullopt : found->second;
  }
  std::string text_after(std::string_view option) const { return after(option).value_or(""); }
  std::uint64_t unsigned_after(std::string_view option, std::uint64_t highest, std::uint64_t fallback) const {
    const auto value = after(option);
    return value ? parse_unsigned(*value, highest).value_or(fallback) : fallback;
  }
  double decimal_after(std::string_view option, double fallback) const {
    const auto value = after(option);
    return value ? parse_decimal(*value).value_or(fallback) : fallback;
  }
  std::optional<std::string> remainder_of_first(std::string_view prefix) const {
    for (const auto& argument : rest_)
      if (argument.starts_with(prefix)) return argument.substr(prefix.size());
    return std::nullopt;
  }

 private:
  std::span<const std::string> rest_;
  std::vector<std::string_view> bare_;
  std::map<std::string, std::optional<std::string>> values_;
};

constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

DemoArguments demo_arguments(std::span<const std::string> rest) {
  const Arguments arguments(rest, {});
  DemoArguments demo;
  demo.address = arguments.at(0).value_or("");
  demo.room = arguments.at(1).value_or("");
  if (auto token = arguments.at(2); token && !token->starts_with("--")) demo.token = std::move(token);
  return demo;
}

double default_seconds(Action action) {
  switch (action) {
    case Action::selfheal: return 15.0;
    case Action::rb: return 6.0;
    case Action::zc: return 5.0;
    default: return 0;
  }
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  const std::string copy(text);
  return std::strtod(copy.c_str(), nullptr);
}

CommandLine parse_command_line(std::span<const std::string> all) {
  CommandLine line;
  if (all.empty()) return line;
  for (const auto& [action, word] : kWords) {
    if (all.front() == word) {
      line.action = action;
      break;
    }
  }
  const auto rest = all.subspan(1);
  switch (line.action) {
    case Action::agent: {
      // The session id stands first; the options are read from there on, so
      // "--agent --token T" has no session id and the token T.
      const Arguments arguments(rest, {"--hang", "--freeze", "--token"});
      const auto session = arguments.at(0);
      line.agent.session =
          session ? static_cast<std::uint32_t>(parse_unsigned(*session, kU32).value_or(roles::kNoSession)) : roles::kNoSession;
      line.agent.hang_seconds = arguments.unsigned_after("--hang", kU64, 0);
      line.agent.freeze_seconds = arguments.unsigned_after("--freeze", kU64, 0);
      line.agent.token = arguments.text_after("--token");
      break;
    }
    case Action::desk_host: {
      const Arguments arguments(rest, {"--relay", "--room", "--token", "--secs", "--ready-file", "--qcap"});
      auto& host = line.desk_host;
      host.relay = arguments.text_after("--relay");
      host.room = arguments.text_after("--room");
      host.token = arguments.text_after("--token");
      host.session_seconds = arguments.unsigned_after("--secs", kU64, roles::kDefaultHostSeconds);
      if (auto ready = arguments.after("--ready-file"); ready && !ready->empty()) host.ready_file = std::move(ready);
      host.quality_cap = static_cast<std::uint32_t>(arguments.unsigned_after("--qcap", kU32, 0));
      break;
    }
    case Action::envdump: line.text = rest.empty() ? "?" : rest.front(); break;
    case Action::rogue: line.text = rest.empty() ? std::string(kRogueDummyToken) : rest.front(); break;
    case Action::clipdemo:
      line.demo = demo_arguments(rest);
      line.demo.selftest = Arguments(rest, {}).remainder_of_first(kSelftestPrefix);
      break;
    case Action::filedemo: line.demo = demo_arguments(rest); break;
    case Action::svc_install: line.push_target = Arguments(rest, {"--push"}).after("--push"); break;
    case Action::selfheal:
    case Action::rb:
    case Action::zc: {
      const Arguments arguments(rest, {"secs", "fault"});
      line.diagnostic.seconds = arguments.decimal_after("secs", default_seconds(line.action));
      if (line.action == Action::selfheal) {
        line.diagnostic.fault_period = arguments.unsigned_after("fault", kU64, 0);
        line.diagnostic.keep_empty = arguments.has("keepempty");
      }
      break;
    }
    default: break;
  }
  return line;
}

}  // namespace quenlo::entry
