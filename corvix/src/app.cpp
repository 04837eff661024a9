#include "app.h"

#include <algorithm>
#include <thread>

namespace corvix {

namespace {

std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }

}  // namespace

App::App() : runtime_(worker_count()), blocking_(16) {}

App::~App() { join(); }

void App::join() {
  runtime_.join();
  blocking_.join();
}

}  // namespace corvix
