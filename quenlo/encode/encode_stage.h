// An encoder's own thread: one picture at a time is encoded there while its
// owner captures and converts the next. The owner hands a picture over, goes
// on, and takes the outcome when it is ready; the picture's memory must stay
// untouched until then. The encoder is used by one thread at a time: the
// owner calls it directly only while nothing is in flight.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/result.h"
#include "encode/video_encoder.h"

namespace quenlo::enc {

class EncodeStage {
 public:
  using Clock = std::chrono::steady_clock;

  struct Picture {
    std::span<const std::uint8_t> nv12;
    std::size_t stride = 0;
    std::int64_t time = 0;
    std::int64_t duration = 0;
  };

  // One encode's outcome; `finished` is on the stage's clock.
  struct Encoded {
    zembrik::Result<std::vector<Packet>> packets;
    double encode_ms = 0;
    std::optional<std::int64_t> output_time;
    Clock::time_point finished;
  };

  // `clock` stamps the outcomes; `on_finished` runs on the stage's thread
  // after each encode (it must not call back into the stage).
  explicit EncodeStage(std::function<Clock::time_point()> clock = [] { return Clock::now(); },
                       std::function<void()> on_finished = {});
  ~EncodeStage();
  EncodeStage(const EncodeStage&) = delete;
  EncodeStage& operator=(const EncodeStage&) = delete;

  // Starts encoding the picture; refused while an encode is in flight or an
  // outcome waits to be taken.
  zembrik::Status start(VideoEncoder& encoder, Picture picture);
  // An encode is in flight or its outcome is not taken yet.
  bool busy() const;
  // The outcome of the encode when it has finished; none otherwise.
  std::optional<Encoded> take_finished();
  // Waits up to `limit` for the encode in flight; none when nothing was in
  // flight, a timed_out error when it did not finish in time.
  zembrik::Result<std::optional<Encoded>> wait_finished(std::chrono::milliseconds limit);

 private:
  void run();

  std::function<Clock::time_point()> clock_;
  std::function<void()> on_finished_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  VideoEncoder* encoder_ = nullptr;
  std::optional<Picture> picture_;
  std::optional<Encoded> encoded_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quenlo::enc
