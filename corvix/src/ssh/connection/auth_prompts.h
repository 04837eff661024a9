// The process-wide table of sign-in questions waiting for the user: one per
// tab, answered by ssh_respond_auth_prompt. The table's lock is held only to
// insert or remove an entry, never across a wait.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base.h"

namespace corvix::ssh {

// One text per prompt in prompt order; none when the user cancelled.
using AuthAnswer = std::optional<std::vector<std::string>>;

class PendingAuthPrompts {
 public:
  static constexpr std::chrono::seconds kAnswerLimit{180};

  static PendingAuthPrompts& instance();

  // A registered question. It is registered before the prompt event goes out,
  // so an answer can never arrive before it.
  class Ticket {
   public:
    // The answer; "dropped" when a newer question of the tab replaced this one
    // or `cancelled` turned true, "timed out" after `limit`.
    Result<AuthAnswer> wait(std::chrono::milliseconds limit, const std::function<bool()>& cancelled);
    ~Ticket();
    Ticket(Ticket&&) = default;

   private:
    friend class PendingAuthPrompts;
    Ticket(PendingAuthPrompts& table, std::string tab, std::shared_ptr<std::promise<AuthAnswer>> entry);
    PendingAuthPrompts* table_;
    std::string tab_;
    std::shared_ptr<std::promise<AuthAnswer>> entry_;
    std::future<AuthAnswer> answer_;
  };

  Ticket ask(const std::string& tab);
  // Fails with "No pending SSH authentication prompt for tab <tab>".
  Status respond(const std::string& tab, AuthAnswer answer);

 private:
  void forget(const std::string& tab, const std::shared_ptr<std::promise<AuthAnswer>>& entry);

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::promise<AuthAnswer>>> pending_;
};

}  // namespace corvix::ssh
