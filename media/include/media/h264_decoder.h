// The H.264 decode core over libavcodec: Annex-B access units in, 4:2:0
// pictures out (the decoder's own frames, shared rather than copied), with the
// picture size bounded before anything is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "media/yuv_picture.h"
#include "media/picture_budget.h"

namespace zembrik::media {

struct DecoderOptions {
  // Decoding threads; 0 lets libavcodec take as many as the machine has.
  unsigned threads = 0;
  // Frame threads decode several pictures at once, which delays each picture
  // by one frame per thread; without them only slices run in parallel and a
  // picture comes out as soon as its access unit is in.
  bool frame_threads = false;
  PictureBudget budget;
};

// What one decoded picture brings besides its pixels.
struct DecodedPicture {
  YuvPicture picture;
  // The first picture, and every picture whose size differs from the one
  // before it.
  bool size_changed = false;
  // Whether the stream's parameter sets let pictures come out in another
  // order than their time stamps; true until a parameter set says otherwise.
  bool may_reorder = true;
};

class H264Decoder {
 public:
  static Result<H264Decoder> open(const DecoderOptions& options = {});

  H264Decoder(H264Decoder&&) noexcept;
  H264Decoder& operator=(H264Decoder&&) noexcept;
  ~H264Decoder();

  // Feeds one access unit (Annex-B, start codes included) and returns the
  // pictures that are ready, in display order: `send` and then `receive`
  // until it has none. An error leaves the decoder usable for the next unit;
  // a picture too large for the budget is refused with
  // `ErrorKind::invalid_data` and "picture too large" in the text.
  Result<std::vector<DecodedPicture>> decode(std::span<const std::uint8_t> access_unit, std::int64_t pts);

  // The two halves of `decode`, for callers that hand each picture on as it
  // comes. `send` takes out and keeps any picture that stands in its way;
  // `receive` gives those first.
  Status send(std::span<const std::uint8_t> access_unit, std::int64_t pts);
  // The next ready picture; none when the decoder needs more input.
  Result<std::optional<DecodedPicture>> receive();

  // Returns every picture still held back, then readies the decoder for a
  // new stream.
  Result<std::vector<DecodedPicture>> drain();

  // The decoder's name as libavcodec gives it.
  std::string name() const;

  // Drops every picture and reference held, as before a new stream; the next
  // unit should be an IDR.
  void flush();

 private:
  struct State;
  explicit H264Decoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zembrik::media
