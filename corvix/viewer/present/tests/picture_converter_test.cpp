#include "present/picture_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "present/bgra_canvas.h"
#include "present/tests/yuv_bars.h"
#include "tests/support/eventually.h"

namespace corvix::viewer {
namespace {

using zembrik::media::ChromaLayout;
using zembrik::media::YuvPicture;
using zembrik::testing::eventually;

constexpr PictureConverter::Size kSize{160, 120};
constexpr std::size_t kImageBytes = std::size_t{kSize.first} * kSize.second * 4;

std::shared_ptr<const YuvPicture> picture(std::uint32_t width, std::uint32_t height,
                                          ChromaLayout layout = ChromaLayout::interleaved) {
  return std::make_shared<const YuvPicture>(bars(width, height, layout));
}

PictureRect place_of(const YuvPicture& picture) {
  return fit_picture_rect(picture.width, picture.height, kSize.first, kSize.second);
}

std::vector<std::uint8_t> canvas_of(const YuvPicture& picture) {
  std::vector<std::uint8_t> pixels(kImageBytes, 0x55);
  BgraCanvas canvas;
  canvas.attach(pixels.data(), kSize);
  EXPECT_EQ(canvas.draw_picture(picture, place_of(picture)), "");
  return pixels;
}

// A converter with `count` images of kSize lent to it.
struct Lent {
  Lent(unsigned workers, std::size_t count)
      : converter(workers), images(count, std::vector<std::uint8_t>(kImageBytes, 0x55)) {
    std::vector<std::uint8_t*> pixels;
    for (auto& image : images) pixels.push_back(image.data());
    converter.use_images(std::move(pixels), kSize);
  }
  bool converted(std::uint64_t count) const {
    return eventually([&] { return converter.converted() >= count; }, std::chrono::seconds(10));
  }
  // Submits the picture for its place.
  bool submit(const std::shared_ptr<const YuvPicture>& each) { return converter.submit(each, place_of(*each)); }
  std::optional<std::size_t> take(const YuvPicture& each) { return converter.take(each, place_of(each)); }

  PictureConverter converter;
  std::vector<std::vector<std::uint8_t>> images;
};

TEST(PictureConverter, GivesWhatTheCanvasDrawsForEachLayoutAndPlace) {
  Lent lent(2, 4);
  ASSERT_EQ(lent.converter.workers(), 2u);
  // Letterboxed, pillarboxed, scaled down and up, NV12 and planar.
  const std::shared_ptr<const YuvPicture> pictures[] = {picture(128, 32), picture(32, 64, ChromaLayout::planar),
                                                        picture(320, 240, ChromaLayout::planar), picture(64, 48)};
  for (const auto& each : pictures) ASSERT_TRUE(lent.submit(each));
  ASSERT_TRUE(lent.converted(4));
  std::vector<std::size_t> taken;
  for (const auto& each : pictures) {
    SCOPED_TRACE(std::to_string(each->width) + "×" + std::to_string(each->height));
    const auto image = lent.take(*each);
    ASSERT_TRUE(image);
    EXPECT_EQ(lent.images[*image], canvas_of(*each));
    taken.push_back(*image);
    // Taken once.
    EXPECT_FALSE(lent.take(*each));
  }
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(PictureConverter, LeavesToTheCallerWhatItCannotGiveAsAsked) {
  // One worker and one image: a second picture waits for the image.
  Lent lent(1, 1);
  const auto first = picture(64, 48);
  const auto second = picture(64, 48);
  ASSERT_TRUE(lent.submit(first));
  ASSERT_TRUE(lent.converted(1));
  ASSERT_TRUE(lent.submit(second));
  // Not begun: taken back at once, and gone from the queue.
  EXPECT_FALSE(lent.take(*second));
  // Asked for another place: refused, and the image is free again.
  EXPECT_FALSE(lent.converter.take(*first, {0, 0, 80, 60}));
  EXPECT_FALSE(lent.take(*first));
  // Never queued.
  EXPECT_FALSE(lent.take(*picture(64, 48)));

  // The image goes to the next picture only once given back.
  const auto held = picture(64, 48);
  ASSERT_TRUE(lent.submit(held));
  ASSERT_TRUE(lent.converted(2));
  const auto shown = lent.take(*held);
  ASSERT_EQ(shown, std::optional<std::size_t>(0));
  // A picture dropped before its turn is never converted: the one queued
  // after it is the third conversion.
  auto dropped = picture(64, 48);
  ASSERT_TRUE(lent.submit(dropped));
  const auto waiting = picture(32, 64);
  ASSERT_TRUE(lent.submit(waiting));
  dropped.reset();
  EXPECT_EQ(lent.images[0], canvas_of(*held));
  lent.converter.give_back(*shown);
  ASSERT_TRUE(lent.converted(3));
  const auto next = lent.take(*waiting);
  ASSERT_TRUE(next);
  EXPECT_EQ(lent.images[*next], canvas_of(*waiting));
  EXPECT_EQ(lent.converter.converted(), 3u);

  // New images forget what was queued.
  const auto late = picture(64, 48);
  ASSERT_TRUE(lent.submit(late));
  lent.converter.use_images({}, {0, 0});
  EXPECT_FALSE(lent.take(*late));
  EXPECT_FALSE(lent.submit(late));
}

TEST(PictureConverter, QueuesAtMostItsLimitAndNothingWithoutWorkers) {
  Lent idle(0, 2);
  const auto one = picture(64, 48);
  EXPECT_FALSE(idle.submit(one));

  Lent lent(1, 1);
  std::vector<std::shared_ptr<const YuvPicture>> kept;
  kept.push_back(picture(64, 48));
  ASSERT_TRUE(lent.submit(kept.back()));
  ASSERT_TRUE(lent.converted(1));
  // The first holds the only image; the rest wait.
  while (kept.size() < PictureConverter::kQueueLimit) {
    kept.push_back(picture(64, 48));
    ASSERT_TRUE(lent.submit(kept.back()));
  }
  const auto over = picture(64, 48);
  EXPECT_FALSE(lent.submit(over));
  // Queued twice is queued once.
  EXPECT_TRUE(lent.submit(kept.back()));
  // Dropping the waiting pictures makes room.
  kept.resize(1);
  EXPECT_TRUE(lent.submit(over));
  EXPECT_FALSE(lent.converter.submit(nullptr, place_of(*over)));
}

}  // namespace
}  // namespace corvix::viewer
