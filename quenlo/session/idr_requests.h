// The pipeline's keyframe requests: the next feed asks the encoder for an IDR
// and the next IDR that comes out counts as requested.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quenlo::session {

using LogSink = std::function<void(std::string_view)>;

class IdrRequests {
 public:
  explicit IdrRequests(LogSink log) : log_(std::move(log)) {}

  // Lines "IDR-REQ #n src=reason" for the first 40 requests, then every 200th.
  void request(std::string_view reason);

  // The encoder took the keyframe request: the next feed need not ask again.
  void keyframe_forced() { force_pending_ = false; }
  bool force_pending() const { return force_pending_; }
  // True once per request: the IDR that came out was asked for.
  bool take_requested();
  const std::string& current_reason() const { return current_reason_; }
  // "-" before the first request.
  const std::string& last_reason() const { return last_reason_; }
  std::uint64_t count() const { return count_; }

 private:
  LogSink log_;
  bool force_pending_ = false;
  bool requested_ = false;
  std::string current_reason_;
  std::string last_reason_ = "-";
  std::uint64_t count_ = 0;
};

}  // namespace quenlo::session
