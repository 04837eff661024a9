#include "present/picture_converter.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "present/bgra_canvas.h"

namespace corvix::viewer {

using zembrik::media::YuvPicture;

PictureConverter::PictureConverter(unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
      pthread_setname_np(threads_.back().native_handle(), "desk-convert");
    } catch (const std::system_error&) {
      break;
    }
  }
}

PictureConverter::~PictureConverter() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void PictureConverter::use_images(std::vector<std::uint8_t*> images, Size size) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return converting_ == 0; });
  jobs_.clear();
  images_ = std::move(images);
  size_ = size;
  free_images_.clear();
  for (std::size_t i = images_.size(); i > 0; --i) free_images_.push_back(i - 1);
}

PictureConverter::Jobs::iterator PictureConverter::find(const YuvPicture& picture) {
  // A live picture is the only one at its address.
  return std::find_if(jobs_.begin(), jobs_.end(), [&](const std::shared_ptr<Job>& job) {
    return job->key == &picture && job->state != State::withdrawn && !job->picture.expired();
  });
}

void PictureConverter::release(Jobs::iterator job) {
  if ((*job)->image) free_images_.push_back(*(*job)->image);
  jobs_.erase(job);
}

void PictureConverter::release(const std::shared_ptr<Job>& job) {
  const auto at = std::find(jobs_.begin(), jobs_.end(), job);
  if (at != jobs_.end()) release(at);
}

void PictureConverter::forget_dropped() {
  for (auto job = jobs_.begin(); job != jobs_.end();) {
    const State state = (*job)->state;
    if ((state == State::queued || state == State::done) && (*job)->picture.expired()) {
      if ((*job)->image) free_images_.push_back(*(*job)->image);
      job = jobs_.erase(job);
    } else {
      ++job;
    }
  }
}

bool PictureConverter::submit(const std::shared_ptr<const YuvPicture>& picture, const PictureRect& place) {
  if (threads_.empty() || !picture) return false;
  {
    const std::lock_guard lock(mutex_);
    if (images_.empty()) return false;
    forget_dropped();
    if (find(*picture) != jobs_.end()) return true;
    if (jobs_.size() >= kQueueLimit) return false;
    auto job = std::make_shared<Job>();
    job->picture = picture;
    job->key = picture.get();
    job->place = place;
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
  return true;
}

std::optional<std::size_t> PictureConverter::take(const YuvPicture& picture, const PictureRect& place) {
  std::unique_lock lock(mutex_);
  forget_dropped();
  const auto at = find(picture);
  if (at == jobs_.end()) return std::nullopt;
  const std::shared_ptr<Job> job = *at;
  if (job->place == place && job->state == State::converting)
    changed_.wait_for(lock, kWaitLimit, [&] { return job->state != State::converting; });
  std::optional<std::size_t> image;
  if (job->place == place && job->state == State::done) {
    image = std::exchange(job->image, std::nullopt);
    release(job);
  } else if (job->state == State::converting) {
    // The worker lets it go when it is done.
    job->state = State::withdrawn;
  } else {
    release(job);
  }
  lock.unlock();
  changed_.notify_all();
  return image;
}

void PictureConverter::give_back(std::size_t image) {
  {
    const std::lock_guard lock(mutex_);
    if (image < images_.size()) free_images_.push_back(image);
  }
  changed_.notify_all();
}

std::uint64_t PictureConverter::converted() const {
  const std::lock_guard lock(mutex_);
  return converted_;
}

void PictureConverter::work() {
  BgraCanvas canvas;
  std::unique_lock lock(mutex_);
  for (;;) {
    std::shared_ptr<Job> job;
    std::shared_ptr<const YuvPicture> picture;
    changed_.wait(lock, [&] {
      if (stopping_) return true;
      forget_dropped();
      if (free_images_.empty()) return false;
      for (const std::shared_ptr<Job>& each : jobs_) {
        if (each->state != State::queued) continue;
        picture = each->picture.lock();
        if (picture) {
          job = each;
          return true;
        }
      }
      return false;
    });
    if (stopping_) return;
    job->state = State::converting;
    job->image = free_images_.back();
    free_images_.pop_back();
    ++converting_;
    std::uint8_t* image = images_[*job->image];
    const Size size = size_;
    const PictureRect place = job->place;
    lock.unlock();
    // The image is this worker's until it marks the job done; `use_images`
    // waits for that before it lets the images go.
    canvas.attach(image, size);
    const bool drawn = canvas.draw_picture(*picture, place).empty();
    canvas.attach(nullptr, {0, 0});
    picture.reset();
    lock.lock();
    --converting_;
    if (job->state == State::withdrawn || !drawn) {
      job->state = State::failed;
      release(job);
    } else {
      job->state = State::done;
      ++converted_;
    }
    changed_.notify_all();
  }
}

}  // namespace corvix::viewer
