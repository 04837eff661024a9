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

App::App() = default;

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

boost::asio::thread_pool& App::runtime() {
  std::lock_guard lock(pools_mutex_);
  if (!runtime_) runtime_ = std::make_unique<boost::asio::thread_pool>(worker_count());
  return *runtime_;
}

boost::asio::thread_pool& App::blocking_pool() {
  std::lock_guard lock(pools_mutex_);
  if (!blocking_) blocking_ = std::make_unique<boost::asio::thread_pool>(kBlockingThreads);
  return *blocking_;
}

void App::join() {
  // A runtime task may make the blocking pool: that one is looked up after.
  const auto made = [this](std::unique_ptr<boost::asio::thread_pool>& pool) {
    std::lock_guard lock(pools_mutex_);
    return pool.get();
  };
  if (auto* runtime = made(runtime_)) runtime->join();
  if (auto* blocking = made(blocking_)) blocking->join();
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
