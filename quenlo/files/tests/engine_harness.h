// A FileChannelShared driven by hand: a clock the test moves and the frames
// the channel queued, taken in order.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "desk_clip/offered_files.h"
#include "desk_protocol/file_frames.h"
#include "files/file_transfer.h"

namespace quenlo::files::testing {

struct SentFrame {
  desk_protocol::FileFrameType type;
  std::string payload;
};

class EngineHarness {
 public:
  explicit EngineHarness(const desk_clip::OfferedFiles* offers = nullptr)
      : channel_(FileChannelLinks{
            [this](desk_protocol::FileFrameType type, std::string payload) {
              const std::lock_guard lock(mutex_);
              sent_.push_back({type, std::move(payload)});
            },
            [this] { return now_; }, offers ? offers : &offered_files()}) {}

  FileChannelShared& channel() { return channel_; }
  void advance(std::chrono::milliseconds step) { now_ += step; }
  // Ticks every 50 ms across `span`.
  void run_for(std::chrono::milliseconds span) {
    for (auto left = span; left.count() > 0; left -= kTick) {
      advance(kTick);
      channel_.tick();
    }
  }
  std::deque<SentFrame> take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }
  // The frames of one type among those taken.
  static std::deque<SentFrame> of(const std::deque<SentFrame>& frames, desk_protocol::FileFrameType type) {
    std::deque<SentFrame> out;
    for (const SentFrame& f : frames)
      if (f.type == type) out.push_back(f);
    return out;
  }

 private:
  std::mutex mutex_;
  std::deque<SentFrame> sent_;
  Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
  FileChannelShared channel_;
};

}  // namespace quenlo::files::testing
