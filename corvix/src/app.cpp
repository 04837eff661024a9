#include "app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace corvix {

namespace {

std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

}  // namespace

App::App() : runtime_(worker_count()), blocking_(16) {}

App::~App() { join(); }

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

void App::join() {
  runtime_.join();
  blocking_.join();
}

}  // namespace corvix
