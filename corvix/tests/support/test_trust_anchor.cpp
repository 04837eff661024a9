#include "test_trust_anchor.h"

#include <mutex>

#include "net/trust_anchor.h"

namespace {

std::mutex anchor_mutex;
std::string anchor_file;

}  // namespace

namespace corvix::net {

std::string test_trust_anchor_file() {
  std::lock_guard lock(anchor_mutex);
  return anchor_file;
}

}  // namespace corvix::net

namespace corvix::testing {

void set_test_trust_anchor(std::string pem_file) {
  std::lock_guard lock(anchor_mutex);
  anchor_file = std::move(pem_file);
}

}  // namespace corvix::testing
