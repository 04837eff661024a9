// Pictures of the CPU path converted ahead of their present, on threads of
// their own ("desk-convert"), so that the window thread only puts a finished
// image instead of scaling and converting the picture itself. The owner lends
// the converter a few window-sized images; the presenter queues each picture
// as it takes it from the decoder; the worker threads convert the queued
// pictures oldest first, each into a free image, which the owner takes with
// the picture and gives back once it is done with it. A picture dropped before
// its turn is never converted, and one whose turn has not come when it is due
// is taken back, for the window thread to convert as before: the window
// thread never waits for another picture's conversion, only for the rest of
// its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "media/yuv_picture.h"
#include "window/picture_fit.h"

namespace corvix::viewer {

class PictureConverter {
 public:
  using Size = std::pair<std::uint32_t, std::uint32_t>;
  // The longest the window thread waits for a conversion under way.
  static constexpr std::chrono::milliseconds kWaitLimit{50};
  // Pictures queued or converted at once, as many as the presenter keeps.
  static constexpr std::size_t kQueueLimit = 16;

  // `workers` threads; none when 0, or when none can be started.
  explicit PictureConverter(unsigned workers);
  ~PictureConverter();
  PictureConverter(const PictureConverter&) = delete;
  PictureConverter& operator=(const PictureConverter&) = delete;

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  // The images to convert into from now on, each `size` with rows of
  // width × 4 bytes; none stops converting. Waits for the conversions under
  // way (a conversion is CPU work of a few milliseconds), forgets every
  // queued and converted picture and takes every image as free.
  void use_images(std::vector<std::uint8_t*> images, Size size);

  // Queues the picture, to be drawn scaled into `place` with black around it
  // (as BgraCanvas draws it); false when the queue is full or there is no
  // worker or image.
  bool submit(const std::shared_ptr<const zembrik::media::YuvPicture>& picture, const PictureRect& place);
  // The image holding the picture when it was queued for this place and its
  // conversion is done, or under way and done within kWaitLimit; the image
  // is the caller's until it is given back. None when the caller has to
  // convert the picture itself: never queued, queued for another place, not
  // begun yet (it is taken back), failed or late.
  std::optional<std::size_t> take(const zembrik::media::YuvPicture& picture, const PictureRect& place);
  // An image from `take` that the caller no longer reads.
  void give_back(std::size_t image);

  // Conversions the workers have finished since the start.
  std::uint64_t converted() const;

 private:
  enum class State { queued, converting, done, failed, withdrawn };
  struct Job {
    std::weak_ptr<const zembrik::media::YuvPicture> picture;
    const zembrik::media::YuvPicture* key = nullptr;
    PictureRect place;
    State state = State::queued;
    // The image it is converted into, once it has one.
    std::optional<std::size_t> image;
  };
  using Jobs = std::deque<std::shared_ptr<Job>>;

  void work();
  // The job of this live picture; end() when there is none.
  Jobs::iterator find(const zembrik::media::YuvPicture& picture);
  // Forgets the jobs of pictures nobody holds any more.
  void forget_dropped();
  // Forgets the job; its image, when it has one, is free again.
  void release(Jobs::iterator job);
  void release(const std::shared_ptr<Job>& job);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  Jobs jobs_;
  std::vector<std::uint8_t*> images_;
  Size size_{0, 0};
  std::vector<std::size_t> free_images_;
  std::size_t converting_ = 0;
  std::uint64_t converted_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace corvix::viewer
