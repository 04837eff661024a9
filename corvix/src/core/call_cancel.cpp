#include "core/call_cancel.h"

namespace corvix {

namespace {

thread_local CallCancel* current_call = nullptr;

}  // namespace

CallCancel::Registration::Registration(Registration&& other) noexcept : owner_(other.owner_), entry_(other.entry_) {
  other.owner_ = nullptr;
}

CallCancel::Registration& CallCancel::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    owner_ = other.owner_;
    entry_ = other.entry_;
    other.owner_ = nullptr;
  }
  return *this;
}

CallCancel::Registration::~Registration() { reset(); }

void CallCancel::Registration::reset() {
  if (!owner_) return;
  std::lock_guard lock(owner_->mutex_);
  owner_->callbacks_.erase(entry_);
  owner_ = nullptr;
}

void CallCancel::cancel() {
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  for (const Callback& callback : callbacks_) callback();
}

bool CallCancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

CallCancel::Registration CallCancel::on_cancel(Callback callback) {
  std::lock_guard lock(mutex_);
  if (cancelled_) callback();
  return Registration(this, callbacks_.insert(callbacks_.end(), std::move(callback)));
}

CallCancel* CallCancel::current() { return current_call; }

CallCancel::Scope::Scope(CallCancel& cancel) : previous_(current_call) { current_call = &cancel; }
CallCancel::Scope::~Scope() { current_call = previous_; }

CallCancel::Registration on_current_cancel(CallCancel::Callback callback) {
  CallCancel* cancel = CallCancel::current();
  if (!cancel) return {};
  return cancel->on_cancel(std::move(callback));
}

}  // namespace corvix
