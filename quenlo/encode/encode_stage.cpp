#include "encode/encode_stage.h"

namespace quenlo::enc {

EncodeStage::EncodeStage(std::function<Clock::time_point()> clock, std::function<void()> on_finished)
    : clock_(std::move(clock)), on_finished_(std::move(on_finished)), thread_([this] { run(); }) {}

EncodeStage::~EncodeStage() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

zembrik::Status EncodeStage::start(VideoEncoder& encoder, Picture picture) {
  {
    std::lock_guard lock(mutex_);
    if (picture_ || encoded_) return zembrik::Error{"上一帧还在编码线程里", zembrik::ErrorKind::refused};
    encoder_ = &encoder;
    picture_ = picture;
  }
  changed_.notify_all();
  return {};
}

bool EncodeStage::busy() const {
  std::lock_guard lock(mutex_);
  return picture_ || encoded_;
}

std::optional<EncodeStage::Encoded> EncodeStage::take_finished() {
  std::lock_guard lock(mutex_);
  return std::exchange(encoded_, std::nullopt);
}

zembrik::Result<std::optional<EncodeStage::Encoded>> EncodeStage::wait_finished(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [this] { return !picture_; }))
    return zembrik::Error{"编码线程 " + std::to_string(limit.count()) + " 毫秒内没有交回这一帧",
                          zembrik::ErrorKind::timed_out};
  return std::exchange(encoded_, std::nullopt);
}

void EncodeStage::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || (picture_ && !encoded_); });
    if (stopping_) return;
    const Picture picture = *picture_;
    VideoEncoder& encoder = *encoder_;
    lock.unlock();
    const auto started = Clock::now();
    auto packets = encoder.encode_nv12(picture.nv12, picture.stride, picture.time, picture.duration);
    const double encode_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    Encoded encoded{std::move(packets), encode_ms, encoder.last_output_time(), clock_()};
    lock.lock();
    encoded_ = std::move(encoded);
    picture_.reset();
    if (on_finished_) on_finished_();
    changed_.notify_all();
  }
}

}  // namespace quenlo::enc
