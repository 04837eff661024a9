#include "core/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace corvix {

namespace {

constexpr std::size_t kBlockingThreads = 16;

std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

}  // namespace

App::App() : runtime_(worker_count()) {}

App::~App() {
  if (joiner_.joinable()) {
    joiner_.join();
  } else {
    join();
  }
}

void App::set_exit_handler(std::function<void(int)> handler) {
  std::lock_guard lock(mutex_);
  exit_handler_ = std::move(handler);
}

void App::request_exit(int code) {
  std::function<void(int)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = exit_handler_;
  }
  if (handler) return handler(code);
  std::fflush(nullptr);
  std::_Exit(code);
}

boost::asio::thread_pool& App::blocking_pool() {
  std::lock_guard lock(blocking_mutex_);
  if (!blocking_) blocking_ = std::make_unique<boost::asio::thread_pool>(kBlockingThreads);
  return *blocking_;
}

void App::join() {
  runtime_.join();
  boost::asio::thread_pool* blocking = nullptr;
  {
    std::lock_guard lock(blocking_mutex_);
    blocking = blocking_.get();
  }
  if (blocking) blocking->join();
}

bool App::join_for(std::chrono::milliseconds limit) {
  std::call_once(joiner_started_, [this] {
    joiner_ = std::thread([this] {
      join();
      joined_.set_value();
    });
  });
  return joined_future_.wait_for(limit) == std::future_status::ready;
}

}  // namespace corvix
