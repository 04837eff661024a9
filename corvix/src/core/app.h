// The application object shared by the hosts and every command: the task
// runtime with its pool for blocking work, the event hub, and the registry of
// shared state objects that handlers look up by type.
#pragma once

#include <boost/asio/thread_pool.hpp>

#include <any>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <typeindex>

#include "core/event_hub.h"

namespace corvix {

class App {
 public:
  App();
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Both pools are made at first use: nothing before the ready line pays
  // for their threads, and most runs never block.
  boost::asio::thread_pool& runtime();
  boost::asio::thread_pool& blocking_pool();

  bridge::EventHub& events() { return events_; }
  void emit(std::string_view event, const record::Json& payload) { events_.emit(event, payload); }
  void emit_text(std::string_view event, std::string_view payload) { events_.emit_text(event, payload); }

  template <class T>
  void manage(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    managed_[std::type_index(typeid(T))] = std::move(object);
  }
  // The registered object of this type; null when none was registered.
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(mutex_);
    const auto found = managed_.find(std::type_index(typeid(T)));
    return found == managed_.end() ? nullptr : std::any_cast<std::shared_ptr<T>>(found->second);
  }

  // The running host sets how the process ends (its loop stops and the
  // program returns the code). A request with no handler set ends the
  // process at once. Callable from any thread.
  void set_exit_handler(std::function<void(int code)> handler);
  void request_exit(int code);

  // Waits for every task that was started.
  void join();
  // The same wait, for at most `limit`: false when tasks are still running
  // then. A task stuck in a system call cannot be taken back, so the caller
  // then ends the process (std::_Exit).
  bool join_for(std::chrono::milliseconds limit);

 private:
  std::mutex pools_mutex_;
  std::unique_ptr<boost::asio::thread_pool> runtime_;
  std::unique_ptr<boost::asio::thread_pool> blocking_;
  bridge::EventHub events_;
  mutable std::mutex mutex_;
  std::function<void(int)> exit_handler_;
  std::map<std::type_index, std::any> managed_;
  std::once_flag joiner_started_;
  std::promise<void> joined_;
  std::shared_future<void> joined_future_ = joined_.get_future().share();
  std::thread joiner_;  // the join that join_for waits on
};

}  // namespace corvix
