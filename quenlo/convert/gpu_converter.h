// The converter of captured pictures into NV12 for the encoders, with the
// cursor drawn in on the way. The interface is the one a GPU video processor
// would offer (a ring of input and output slots, read-backs, luma checks); on
// this platform it runs on the CPU: the slots are memory and the conversion
// is the vectorised BT.601 conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"
#include "convert/cursor_blend.h"
#include "convert/nv12_conversion.h"
#include "convert/row_bands.h"

namespace quenlo::convert {

struct LumaStats {
  std::uint32_t mean = 0;
  std::uint32_t row_pitch = 0;
  std::uint32_t samples[5] = {};
};

class PictureScaler;

class GpuConverter {
 public:
  struct Sizes {
    std::uint32_t input_width = 0;
    std::uint32_t input_height = 0;
    std::uint32_t output_width = 0;
    std::uint32_t output_height = 0;
  };

  // Messages (scaling, ring, the one cursor-skip line) go to `messages`,
  // which must outlive the converter. Output sizes must be even.
  static zembrik::Result<std::unique_ptr<GpuConverter>> create(const Sizes& sizes, std::uint32_t frame_rate,
                                                               std::size_t ring_depth, std::ostream& messages);
  ~GpuConverter();
  GpuConverter(const GpuConverter&) = delete;
  GpuConverter& operator=(const GpuConverter&) = delete;

  // Converts the source with the cursor drawn in into the next slot; the
  // index of that slot. The source has the input size. The slot's input then
  // holds only the rows under the cursor.
  zembrik::Result<std::size_t> convert_slot(const BgraView& source);
  // Puts the source picture into a slot's input (the capture's copy).
  zembrik::Status load_input(std::size_t slot, const BgraView& source);
  // Draws the cursor into the slot's input and converts it into its output.
  zembrik::Status blit_with_cursor(std::size_t slot);

  // The slot's NV12 picture, in place and as a copy.
  std::span<const std::uint8_t> output(std::size_t slot) const;
  zembrik::Result<std::vector<std::uint8_t>> read_back(std::size_t slot) const;
  zembrik::Result<std::vector<std::uint8_t>> read_back_last() const;
  // Mean luma of a box (at most 64 × 64, origin rounded down to even) of the
  // last picture; none when the box is empty or leaves the picture.
  std::optional<std::uint32_t> read_back_region(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                                std::uint32_t height) const;
  LumaStats last_luma_stats() const;

  std::size_t ring_depth() const { return inputs_.size(); }
  std::uint64_t frame_counter() const { return frame_counter_; }
  std::size_t last_slot() const;
  const Sizes& sizes() const { return sizes_; }
  // The slot's input picture, B8G8R8A8 rows of 4 × input width bytes.
  std::span<std::uint8_t> input(std::size_t slot) { return inputs_[slot]; }

  // Cursor state, written by the owner before a conversion.
  CursorImage cursor;
  std::optional<CursorRect> cursor_rect;

 private:
  GpuConverter(const Sizes& sizes, std::ostream& messages);
  // The even-aligned rows the cursor covers; both 0 without a cursor.
  std::pair<std::uint32_t, std::uint32_t> cursor_rows() const;
  zembrik::Status load_rows(std::size_t slot, const BgraView& source, std::uint32_t first_row, std::uint32_t end_row);
  // Draws the cursor into the slot's input (the one skip line when it cannot).
  void draw_cursor(std::size_t slot);

  Sizes sizes_;
  std::ostream& messages_;
  std::vector<std::vector<std::uint8_t>> inputs_;
  std::vector<std::vector<std::uint8_t>> outputs_;
  std::unique_ptr<PictureScaler> scaler_;
  std::vector<std::uint8_t> scaled_;
  // A picture of this many rows or more is converted in bands side by side.
  static constexpr std::uint32_t kRowsPerBand = 128;
  std::unique_ptr<RowBands> bands_;
  std::uint64_t frame_counter_ = 0;
  bool cursor_skip_logged_ = false;
};

}  // namespace quenlo::convert
