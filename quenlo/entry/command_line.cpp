#include "entry/command_line.h"

#include "support/decimal.h"

#include <array>
#include <cstdlib>
#include <limits>
#include <utility>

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

class Arguments {
 public:
  explicit Arguments(std::span<const std::string> all) : all_(all) {}

  std::optional<std::size_t> find(std::string_view word) const {
    for (std::size_t i = 0; i < all_.size(); ++i)
      if (all_[i] == word) return i;
    return std::nullopt;
  }
  bool has(std::string_view word) const { return find(word).has_value(); }

  // The argument `offset` places after the word's first occurrence.
  std::optional<std::string> after(std::string_view word, std::size_t offset = 1) const {
    const auto at = find(word);
    if (!at || *at + offset >= all_.size()) return std::nullopt;
    return all_[*at + offset];
  }
  std::string text_after(std::string_view word, std::size_t offset = 1) const {
    return after(word, offset).value_or("");
  }
  std::uint64_t unsigned_after(std::string_view word, std::uint64_t highest, std::uint64_t fallback) const {
    const auto value = after(word);
    return value ? parse_unsigned(*value, highest).value_or(fallback) : fallback;
  }
  double decimal_after(std::string_view word, double fallback) const {
    const auto value = after(word);
    return value ? parse_decimal(*value).value_or(fallback) : fallback;
  }
  std::optional<std::string> remainder_of_first(std::string_view prefix) const {
    for (const auto& argument : all_)
      if (argument.starts_with(prefix)) return argument.substr(prefix.size());
    return std::nullopt;
  }

 private:
  std::span<const std::string> all_;
};

constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();

DemoArguments demo_arguments(const Arguments& arguments, std::string_view word) {
  DemoArguments demo;
  demo.address = arguments.text_after(word, 1);
  demo.room = arguments.text_after(word, 2);
  if (auto token = arguments.after(word, 3); token && !token->starts_with("--")) demo.token = std::move(token);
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

std::string_view action_word(Action action) {
  for (const auto& [candidate, word] : kWords)
    if (candidate == action) return word;
  return "";
}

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
  const Arguments arguments(all);
  CommandLine line;
  for (const auto& [action, word] : kWords) {
    if (arguments.has(word)) {
      line.action = action;
      break;
    }
  }
  const std::string_view word = action_word(line.action);
  switch (line.action) {
    case Action::agent:
      line.agent.session = static_cast<std::uint32_t>(arguments.unsigned_after("--agent", kU32, kNoSession));
      line.agent.hang_seconds = arguments.unsigned_after("--hang", kU64, 0);
      line.agent.freeze_seconds = arguments.unsigned_after("--freeze", kU64, 0);
      line.agent.token = arguments.text_after("--token");
      break;
    case Action::desk_host: {
      auto& host = line.desk_host;
      host.relay = arguments.text_after("--relay");
      host.room = arguments.text_after("--room");
      host.token = arguments.text_after("--token");
      host.session_seconds = arguments.unsigned_after("--secs", kU64, kDefaultHostSeconds);
      if (auto ready = arguments.after("--ready-file"); ready && !ready->empty()) host.ready_file = std::move(ready);
      host.quality_cap = static_cast<std::uint32_t>(arguments.unsigned_after("--qcap", kU32, 0));
      break;
    }
    case Action::envdump: line.text = arguments.after(word).value_or("?"); break;
    case Action::rogue: line.text = arguments.after(word).value_or(std::string(kRogueDummyToken)); break;
    case Action::clipdemo:
      line.demo = demo_arguments(arguments, word);
      line.demo.selftest = arguments.remainder_of_first(kSelftestPrefix);
      break;
    case Action::filedemo: line.demo = demo_arguments(arguments, word); break;
    case Action::svc_install: line.push_target = arguments.after("--push"); break;
    case Action::selfheal:
      line.diagnostic.fault_period = arguments.unsigned_after("fault", kU64, 0);
      line.diagnostic.keep_empty = arguments.has("keepempty");
      [[fallthrough]];
    case Action::rb:
    case Action::zc: line.diagnostic.seconds = arguments.decimal_after("secs", default_seconds(line.action)); break;
    default: break;
  }
  return line;
}

}  // namespace quenlo::entry
