#include "capture/session_log/password_prompt.h"

#include "capture/expect/expect_engine.h"
#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix {

namespace {

// What a prompt may end with: a colon (also full-width), "> " or "? " style marks.
bool ends_like_a_prompt(std::string_view trimmed) {
  return trimmed.ends_with(":") || trimmed.ends_with("\xEF\xBC\x9A") /* ： */ || trimmed.ends_with(">") ||
         trimmed.ends_with("?") || trimmed.ends_with("\xEF\xBC\x9F") /* ？ */;
}

bool is_word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// `word` stands in `text` on its own (not inside a longer word).
bool has_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !is_word_char(text[at - 1]);
    const std::size_t end = at + word.size();
    if (starts && (end == text.size() || !is_word_char(text[end]))) return true;
  }
  return false;
}

}  // namespace

// The prompts that sudo, su, passwd, ssh (passwords, key passphrases, PINs of
// security keys), gpg, openssl ("pass phrase"), mysql and git's credential
// helper print: a secret's name, then the mark the prompt ends with.
bool is_password_prompt(std::string_view line) {
  const std::string_view trimmed = trim_white_space(line);
  if (!ends_like_a_prompt(trimmed)) return false;
  const std::string lower = to_lower(trimmed);
  for (const char* part : {"password", "passphrase", "pass phrase", "passcode", "\xE5\xAF\x86\xE7\xA0\x81" /* 密码 */,
                           "\xE5\x8F\xA3\xE4\xBB\xA4" /* 口令 */})
    if (lower.find(part) != std::string::npos) return true;
  return has_word(lower, "pin");
}

void PasswordPromptWatch::on_output(const std::string& key, std::string_view text) {
  const std::size_t line_end = text.find_last_of("\r\n");
  const std::string_view rest = line_end == std::string_view::npos ? text : text.substr(line_end + 1);
  const std::string visible = rest.find('\x1b') == std::string_view::npos ? std::string(rest) : strip_escape_sequences(rest);
  std::lock_guard lock(mutex_);
  std::string& tail = tails_[key];
  if (line_end == std::string_view::npos) {
    tail += visible;
  } else {
    tail = visible;
  }
  if (tail.size() > kTailLimit) {
    std::size_t cut = tail.size() - kTailLimit;
    while (cut < tail.size() && (static_cast<unsigned char>(tail[cut]) & 0xC0) == 0x80) ++cut;
    tail.erase(0, cut);
  }
}

bool PasswordPromptWatch::prompt_shown(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto found = tails_.find(key);
  return found != tails_.end() && is_password_prompt(found->second);
}

void PasswordPromptWatch::forget(const std::string& key) {
  std::lock_guard lock(mutex_);
  tails_.erase(key);
}

}  // namespace corvix
