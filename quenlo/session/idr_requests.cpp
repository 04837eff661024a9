#include "session/idr_requests.h"

namespace quenlo::session {

void IdrRequests::request(std::string_view reason) {
  force_pending_ = true;
  requested_ = true;
  current_reason_ = reason;
  last_reason_ = reason;
  ++count_;
  if (count_ <= 40 || count_ % 200 == 0) log_("IDR-REQ #" + std::to_string(count_) + " src=" + std::string(reason));
}

bool IdrRequests::take_requested() {
  const bool was = requested_;
  requested_ = false;
  return was;
}

}  // namespace quenlo::session
