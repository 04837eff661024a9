// Whether a terminal shows a password prompt: the visible tail of its last
// output line asks for a password or passphrase. Input typed meanwhile is
// kept out of session logs and recordings.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace corvix {

bool is_password_prompt(std::string_view line);

class PasswordPromptWatch {
 public:
  static constexpr std::size_t kTailLimit = 256;

  void on_output(const std::string& key, std::string_view text);
  bool prompt_shown(const std::string& key) const;
  void forget(const std::string& key);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> tails_;  // the current line, escape sequences removed
};

}  // namespace corvix
