#include "ssh/connection/auth_prompts.h"

namespace corvix::ssh {

namespace {

constexpr std::chrono::milliseconds kCancelCheck{100};

}  // namespace

PendingAuthPrompts& PendingAuthPrompts::instance() {
  static PendingAuthPrompts table;
  return table;
}

PendingAuthPrompts::Ticket::Ticket(PendingAuthPrompts& table, std::string tab,
                                   std::shared_ptr<std::promise<AuthAnswer>> entry)
    : table_(&table), tab_(std::move(tab)), entry_(std::move(entry)), answer_(entry_->get_future()) {}

PendingAuthPrompts::Ticket::~Ticket() {
  if (entry_) table_->forget(tab_, entry_);
}

Result<AuthAnswer> PendingAuthPrompts::Ticket::wait(std::chrono::milliseconds limit,
                                                    const std::function<bool()>& cancelled) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (answer_.wait_for(kCancelCheck) != std::future_status::ready) {
    if (cancelled()) return Error{"Interactive authentication prompt was dropped"};
    if (std::chrono::steady_clock::now() >= end)
      return Error{"Timed out after " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                   "s waiting for the interactive authentication answer"};
  }
  try {
    return answer_.get();
  } catch (const std::future_error&) {
    return Error{"Interactive authentication prompt was dropped"};
  }
}

PendingAuthPrompts::Ticket PendingAuthPrompts::ask(const std::string& tab) {
  auto entry = std::make_shared<std::promise<AuthAnswer>>();
  std::shared_ptr<std::promise<AuthAnswer>> replaced;
  {
    std::lock_guard lock(mutex_);
    auto& slot = pending_[tab];
    replaced = std::move(slot);
    slot = entry;
  }
  // The replaced waiter, if any, sees its promise broken once no one holds it.
  if (replaced) replaced->set_exception(std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
  return Ticket(*this, tab, std::move(entry));
}

Status PendingAuthPrompts::respond(const std::string& tab, AuthAnswer answer) {
  std::shared_ptr<std::promise<AuthAnswer>> entry;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = pending_.find(tab); found != pending_.end()) {
      entry = std::move(found->second);
      pending_.erase(found);
    }
  }
  if (!entry) return Error{"No pending SSH authentication prompt for tab " + tab};
  entry->set_value(std::move(answer));
  return {};
}

void PendingAuthPrompts::forget(const std::string& tab, const std::shared_ptr<std::promise<AuthAnswer>>& entry) {
  std::lock_guard lock(mutex_);
  if (const auto found = pending_.find(tab); found != pending_.end() && found->second == entry) pending_.erase(found);
}

}  // namespace corvix::ssh
