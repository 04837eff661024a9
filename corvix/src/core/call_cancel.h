// The abandonment of one call: set when the tab that made the call closes, so
// that whatever the call waits on gives up and what it holds is released. The
// thread that runs a call knows it as `CallCancel::current()`; streams that
// wait on a peer register what ends their wait (shutting a socket, cancelling
// an operation) for as long as they live.
#pragma once

#include <functional>
#include <list>
#include <mutex>

namespace corvix {

class CallCancel {
 public:
  using Callback = std::function<void()>;

  // Unregisters on destruction; once it has returned, its callback is not
  // running and never runs.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    ~Registration();
    void reset();

   private:
    friend class CallCancel;
    Registration(CallCancel* owner, std::list<Callback>::iterator entry) : owner_(owner), entry_(entry) {}
    CallCancel* owner_ = nullptr;
    std::list<Callback>::iterator entry_;
  };

  CallCancel() = default;
  CallCancel(const CallCancel&) = delete;
  CallCancel& operator=(const CallCancel&) = delete;

  // Runs every registered callback once, on this thread; later calls do nothing.
  void cancel();
  bool cancelled() const;
  // `callback` runs when the call is cancelled, at once when it already is. It
  // must not block nor register or unregister anything itself.
  [[nodiscard]] Registration on_cancel(Callback callback);

  // The call that this thread runs; null outside a call that can be cancelled.
  static CallCancel* current();

  // Makes `cancel` the current call's for the life of the scope.
  class Scope {
   public:
    explicit Scope(CallCancel& cancel);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CallCancel* previous_;
  };

 private:
  mutable std::mutex mutex_;  // held while the callbacks run, so unregistering waits for them
  bool cancelled_ = false;
  std::list<Callback> callbacks_;
};

// A registration with the current call's cancel, if the thread runs one.
CallCancel::Registration on_current_cancel(CallCancel::Callback callback);

}  // namespace corvix
