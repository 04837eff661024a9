// What a push session leaves in the log at its end: the capture, encoder,
// sender, keep-warm, NAL and input lines, and the dirty-rectangle statistics
// gathered on the way. Texts only: the session loop logs them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/captured_picture.h"

namespace quenlo::session {

// How much of the screen the changed region of each picture covered.
class DirtyRectStats {
 public:
  // One picture's changed rectangles (picture pixels; right and bottom
  // exclusive): their bounding box adds one sample when it is not empty.
  // Rectangles with no area are left out.
  void add_picture(std::span<const cap::DesktopRect> rects, std::uint32_t width, std::uint32_t height);
  // A captured picture's changed rectangles; nothing when the capture did not
  // know them.
  void add_picture(const cap::CapturedPicture& picture) {
    if (picture.changed_known) add_picture(picture.changed, picture.width, picture.height);
  }

  std::uint64_t samples() const { return samples_; }
  double mean_share() const { return samples_ == 0 ? 0.0 : sum_ / static_cast<double>(samples_); }
  double smallest_share() const { return smallest_; }
  double largest_share() const { return largest_; }

 private:
  std::uint64_t samples_ = 0;
  double sum_ = 0.0;
  double smallest_ = 1.0;
  double largest_ = 0.0;
};

// "type{}×{}" for each NAL type 0..15 with a count, in type order.
std::vector<std::string> nal_histogram_text(const std::array<std::uint64_t, 16>& counts);

struct CaptureReport {
  std::string session_id;
  std::uint64_t new_frames = 0;
  std::uint64_t empty_frames = 0;
  std::uint64_t timeouts = 0;
  std::chrono::nanoseconds elapsed{0};
  DirtyRectStats dirty;
};

// The capture line and the dirty-rectangle line.
std::vector<std::string> capture_report_lines(const CaptureReport& report);

struct SenderReport {
  std::uint64_t bytes_written = 0;
  std::uint64_t frames_dropped = 0;
  std::uint64_t write_failures = 0;
};

struct EncoderReport {
  std::string session_id;
  std::chrono::nanoseconds elapsed{0};
  std::uint64_t new_frames_fed = 0;
  std::uint64_t resends = 0;
  std::uint64_t catch_up_refeeds = 0;
  std::uint64_t paced_frames = 0;
  std::uint64_t encoded_bytes = 0;
  bool outputs_without_timestamps = false;
  bool gpu_input = false;
  double encode_ms_sum = 0.0;
  std::uint64_t feed_failures = 0;
  std::optional<SenderReport> sender;  // none without an attached sender
  std::uint64_t gate_queue_full_drops = 0;
  std::uint64_t filler_units = 0;
  std::uint64_t filler_bytes = 0;
  std::uint64_t filler_dropped = 0;
  std::array<std::uint64_t, 16> nal_types{};
  std::uint64_t outputs_without_slice = 0;
};

// Encoder, sender, keep-warm and NAL lines, after the drain and the sender's end.
std::vector<std::string> encoder_report_lines(const EncoderReport& report);

enum class AfterInputPicture : std::uint8_t {
  none,          // no new picture after the first command
  seen,          // one came, but screenshots are switched off
  saved,         // one came and was saved
};

struct InputReport {
  std::uint64_t pointer_command_count = 0;
  bool first_input_seen = false;
  AfterInputPicture after_input = AfterInputPicture::none;
  std::optional<std::uint64_t> new_frames_at_first_input;
  std::uint64_t final_new_frames = 0;
};

// Nothing when the viewer sent no command.
std::vector<std::string> input_report_lines(const InputReport& report);

}  // namespace quenlo::session
