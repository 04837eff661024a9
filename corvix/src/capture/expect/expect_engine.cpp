#include "capture/expect/expect_engine.h"

#include <algorithm>

#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kBel = 0x07;

std::u32string code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (int k = 1; k < length && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

bool wildcard_match_points(const std::u32string& p, const std::u32string& t) {
  std::size_t i = 0, j = 0;
  std::size_t star_j = std::u32string::npos, star_i = 0;
  while (i < t.size()) {
    if (j < p.size() && p[j] == U'*') {
      star_j = j++;
      star_i = i;
    } else if (j < p.size() && (p[j] == U'?' || p[j] == t[i])) {
      ++i;
      ++j;
    } else if (star_j != std::u32string::npos) {
      i = ++star_i;
      j = star_j + 1;
    } else {
      return false;
    }
  }
  while (j < p.size() && p[j] == U'*') ++j;
  return j == p.size();
}

bool matches(const ExpectRule& rule, const std::string& buffer) {
  if (rule.mode == "wildcard") {
    const std::string pattern = "*" + rule.pattern + "*";
    if (rule.ignoreCase) return wildcard_match(to_lower(pattern), to_lower(buffer));
    return wildcard_match(pattern, buffer);
  }
  if (rule.ignoreCase) return to_lower(buffer).find(to_lower(rule.pattern)) != std::string::npos;
  return buffer.find(rule.pattern) != std::string::npos;
}

}  // namespace

std::string strip_escape_sequences(std::string_view chunk) {
  std::string out;
  out.reserve(chunk.size());
  const std::size_t n = chunk.size();
  std::size_t i = 0;
  while (i < n) {
    if (chunk[i] == kEsc) {
      if (i + 1 >= n) break;
      const char kind = chunk[i + 1];
      i += 2;
      if (kind == '[') {
        while (i < n && chunk[i] >= 0x20 && chunk[i] <= 0x3F) ++i;
        if (i < n && chunk[i] >= 0x40 && chunk[i] <= 0x7E) ++i;
      } else if (kind == ']') {
        while (i < n && chunk[i] != kBel && chunk[i] != kEsc) ++i;
        if (i < n && chunk[i] == kBel) ++i;
      } else if (kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
        while (i < n) {
          if (chunk[i] == kBel) {
            ++i;
            break;
          }
          if (chunk[i] == kEsc && i + 1 < n && chunk[i + 1] == '\\') {
            i += 2;
            break;
          }
          ++i;
        }
      }
      continue;
    }
    const auto lead = static_cast<unsigned char>(chunk[i]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view character = chunk.substr(i, length);
    if (is_utf8(character)) out += character;
    i += character.size();
  }
  return out;
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  return wildcard_match_points(code_points(pattern), code_points(text));
}

void ExpectManager::set_rules(const std::string& tab, const std::vector<ExpectRule>& rules) {
  const auto now = Clock::now();
  TabState state;
  for (const auto& rule : rules)
    if (rule.enabled && !rule.pattern.empty()) state.rules.push_back({rule, now});
  std::lock_guard lock(mutex_);
  if (state.rules.empty()) {
    tabs_.erase(tab);
  } else {
    tabs_[tab] = std::move(state);
  }
}

void ExpectManager::clear(const std::string& tab) {
  std::lock_guard lock(mutex_);
  tabs_.erase(tab);
  responses_.erase(tab);
}

std::vector<ExpectHit> ExpectManager::scan(const std::string& tab, std::string_view text) {
  std::vector<ExpectHit> hits;
  std::lock_guard lock(mutex_);
  const auto found = tabs_.find(tab);
  if (found == tabs_.end()) return hits;
  TabState& state = found->second;
  std::string without_escapes;
  const std::string_view stripped =
      text.find(kEsc) == std::string_view::npos ? text : (without_escapes = strip_escape_sequences(text));
  if (stripped.empty()) return hits;
  state.buffer += stripped;
  if (state.buffer.size() > kBufferLimit) {
    std::size_t cut = state.buffer.size() - kBufferLimit;
    while (cut < state.buffer.size() && (static_cast<unsigned char>(state.buffer[cut]) & 0xC0) == 0x80) ++cut;
    state.buffer.erase(0, cut);
  }
  for (auto& armed : state.rules) {
    if (armed.fired || !matches(armed.rule, state.buffer)) continue;
    hits.push_back({tab, armed.rule.id, armed.rule.pattern, armed.rule.response + (armed.rule.sendEnter ? "\r" : "")});
    armed.matched = true;
    if (armed.rule.once) armed.fired = true;
  }
  if (!hits.empty()) {
    state.buffer.clear();
    auto& pending = responses_[tab];
    for (const auto& hit : hits) pending.push_back(hit.text);
    while (pending.size() > kPendingLimit) pending.pop_front();
  }
  return hits;
}

std::vector<ExpectHit> ExpectManager::collect_timeouts(Clock::time_point now) {
  std::vector<ExpectHit> hits;
  std::lock_guard lock(mutex_);
  for (auto& [tab, state] : tabs_) {
    for (auto& armed : state.rules) {
      if (armed.fired || armed.matched || armed.rule.timeoutMs == 0) continue;
      // Limits beyond a century are as good as none and would overflow the clock's count.
      constexpr std::uint64_t kLongest = 3'153'600'000'000;
      if (armed.rule.timeoutMs > kLongest) continue;
      if (now - armed.armed_at < std::chrono::milliseconds(armed.rule.timeoutMs)) continue;
      armed.fired = true;
      hits.push_back({tab, armed.rule.id, armed.rule.pattern, {}});
    }
  }
  return hits;
}

bool ExpectManager::take_auto_response(const std::string& tab, std::string_view input) {
  std::lock_guard lock(mutex_);
  const auto found = responses_.find(tab);
  if (found == responses_.end()) return false;
  auto& pending = found->second;
  const auto it = std::find(pending.begin(), pending.end(), input);
  if (it == pending.end()) return false;
  pending.erase(it);
  return true;
}

}  // namespace corvix
