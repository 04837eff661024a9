// The push session's encoder pipeline: captured desktop pictures in, gated
// access units onto the sender's queue. Used only from the session thread; a
// new picture is encoded on the encoder's own thread while the session
// captures and converts the next one, and its units are emitted when the
// session collects it (at the latest before the next picture or any other
// use of the encoder).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "base/result.h"
#include "convert/gpu_converter.h"
#include "encode/encode_stage.h"
#include "encode/open_encoder.h"
#include "session/access_unit.h"
#include "session/encode_sizing.h"
#include "session/gate_settings.h"
#include "session/idr_requests.h"
#include "session/keyframe_gate.h"
#include "session/quality_control.h"

namespace quenlo::session {

using OpenEncoder = std::function<zembrik::Result<enc::VideoEncoder>(const enc::EncoderRequest&)>;

// What the pipeline reads from the process: files, environment, log.
struct PipelineEnvironment {
  OpenEncoder open_encoder;
  std::ostream& converter_messages;
  LogSink log;
  std::function<SteadyTime()> clock = [] { return std::chrono::steady_clock::now(); };
  std::uint32_t base_bitrate = 3'000'000;
  std::function<std::optional<std::uint32_t>()> qvs_max = [] { return std::nullopt; };
  std::optional<std::uint32_t> enc_scale{};
  std::size_t ring_depth = 3;
  std::optional<double> forced_encode_ms{};
  std::optional<ForcedFrameTimetable> forced_frame_ms{};
  GateSettings gate{};
  bool diagnostics = false;
  std::atomic<bool>* qvsmax_line_written = nullptr;
};

// The environment of the running agent: its settings files beside the
// executable, PROTO_SLOTS, ZK_FORCE_ENC_MS, ZK_FORCE_FRAME_MS and log_line.
// The settings lines are written once per process.
PipelineEnvironment process_pipeline_environment(std::ostream& converter_messages);

// The encode size after a codec switch: H.264 keeps at most 1920 columns.
PictureSize codec_switch_size(desk_protocol::VideoCodec codec, PictureSize desktop);

class EncoderPipeline {
 public:
  static zembrik::Result<std::unique_ptr<EncoderPipeline>> build(PictureSize desktop, PipelineEnvironment environment);

  void attach_queue(SenderQueue* queue) { gate_.attach_queue(queue); }

  // Converts the picture and hands it to the encoder's thread; the failure
  // it returns may be the previous new picture's, collected on the way.
  zembrik::Status feed_new_frame(const convert::BgraView& picture);
  // Emits the new picture's units if its encode has finished.
  zembrik::Status collect_finished();
  // Waits for the new picture in flight and emits its units.
  zembrik::Status settle();
  // A new picture is on the encoder's thread, not collected yet.
  bool encoding() const { return in_flight_.has_value(); }
  zembrik::Status refeed_last_picture(bool with_idr);
  zembrik::Status catch_up_refeed();
  zembrik::Status post_change_refeed();
  zembrik::Status rescue_refeed(bool with_idr);
  void resend_last_picture();
  void request_idr(std::string_view reason) { idr_.request(reason); }
  std::uint32_t next_frame_wait_ms() const;
  // New encoder and converter at the same sizes; always H.264.
  zembrik::Status rebuild_in_place();
  // The viewer's codec request, carried out in place; on failure the old
  // encoder goes on. The outcome is logged.
  void switch_codec(desk_protocol::VideoCodec wanted);
  void apply_quality_preset(std::uint32_t preset);
  void emit_access_unit(const AccessUnit& packets);
  AccessUnit closed(const AccessUnit& packets, const AccessUnitFacts& facts) const;
  // Drains the encoder and emits what it still held.
  zembrik::Status drain_encoder();
  // A capture wait timed out: the next frame slot moves on by one period.
  void note_capture_timeout() { advance_frame_slot(now()); }
  // How long a new picture waits to keep to the frame rate: until one frame
  // period after the last feed, none once that has passed. A picture after a
  // still period goes at once, however far the time-outs moved the slot.
  std::optional<std::chrono::milliseconds> until_feed_due() const;
  // Bytes of every unit that passed the gate.
  std::uint64_t total_bytes() const { return gate_.counters().bytes; }

  bool caught_up() const;
  bool encoder_behind() const;
  const enc::VideoEncoder& encoder() const { return encoder_; }
  convert::GpuConverter& converter() { return *converter_; }
  KeyframeGate& gate() { return gate_; }
  const QualityControl& quality() const { return quality_; }
  PictureSize desktop_size() const { return desktop_; }
  PictureSize encode_size() const { return {encoder_.width(), encoder_.height()}; }
  std::uint64_t frame_counter() const { return frame_counter_; }
  std::uint64_t new_frames() const { return new_frames_; }
  std::uint64_t resends() const { return resends_; }
  bool first_picture_out() const { return first_picture_; }
  std::uint64_t plain_refeeds() const { return plain_refeeds_; }
  // Re-encodes of the last picture of any kind (catch-up, post-change, rescue).
  std::uint64_t refeeds() const { return refeeds_; }
  std::uint64_t outputs_without_slice() const { return outputs_without_slice_; }
  std::uint64_t refeeds_since_new() const { return refeeds_since_new_; }
  void reset_refeeds_since_new() { refeeds_since_new_ = 0; }
  bool keyframe_pending() const { return idr_.force_pending(); }
  bool post_change_refeed_done() const { return post_change_refeed_done_; }
  void clear_post_change_refeed_done() { post_change_refeed_done_ = false; }
  std::optional<SteadyTime> last_post_change_refeed() const { return last_post_change_refeed_; }
  std::optional<SteadyTime> last_feed() const { return last_feed_; }
  // The encoder's outputs carry no time stamps (its one-time line was written).
  bool outputs_without_timestamps() const { return no_timestamp_line_; }
  const GateSettings& gate_settings() const { return gate_.settings(); }
  const LogSink& log() const { return env_.log; }
  SteadyTime now() const { return env_.clock(); }
  // Set by the loop when 8 re-feeds did not bring the picture out.
  bool refeeds_exhausted = false;
  std::uint64_t consecutive_feed_failures = 0;
  // New pictures that waited for their frame slot.
  std::uint64_t paced_frames = 0;

 private:
  EncoderPipeline(PictureSize desktop, PipelineEnvironment environment, enc::VideoEncoder encoder,
                  std::unique_ptr<convert::GpuConverter> converter, QualityControl quality);
  // Asks for a pending keyframe and gives the next picture's time.
  std::int64_t prepare_encode();
  // What happens once a picture went into the encoder, before its units are emitted.
  void note_fed(std::int64_t time, bool new_picture, SteadyTime fed_at);
  // Encodes the last slot's picture on this thread and emits what came out; the encode time.
  zembrik::Result<double> encode_last_slot();
  // The new picture's outcome from the encoder's thread: its units and the counts that follow a new picture.
  zembrik::Status finish_new_picture(enc::EncodeStage::Encoded encoded);
  zembrik::Status refeed(bool with_idr);
  struct Replacement {
    enc::VideoEncoder encoder;
    std::unique_ptr<convert::GpuConverter> converter;
  };
  zembrik::Result<Replacement> open_replacement(desk_protocol::VideoCodec codec, PictureSize encode_size);
  void install_replacement(Replacement replacement, std::string_view reason);
  std::uint32_t rebuild_frame_rate() const;
  void advance_frame_slot(SteadyTime now);

  PipelineEnvironment env_;
  PictureSize desktop_;
  enc::VideoEncoder encoder_;
  std::unique_ptr<convert::GpuConverter> converter_;
  IdrRequests idr_;
  QualityControl quality_;
  KeyframeGate gate_;
  SteadyTime built_at_;

  std::optional<SteadyTime> next_frame_slot_;
  std::uint64_t frame_counter_ = 0;
  bool something_fed_ = false;
  std::int64_t last_fed_time_ = 0;
  std::uint64_t pending_feeds_ = 0;
  std::uint64_t refeeds_since_new_ = 0;
  bool post_change_refeed_done_ = false;
  std::optional<SteadyTime> last_post_change_refeed_;
  std::optional<SteadyTime> last_feed_;
  std::uint64_t plain_refeeds_ = 0;
  std::uint64_t refeeds_ = 0;
  std::uint64_t new_frames_ = 0;
  std::uint64_t resends_ = 0;
  std::optional<SteadyTime> last_resend_;
  bool first_picture_ = false;
  std::uint64_t outputs_without_slice_ = 0;
  AccessUnit last_picture_;
  AccessUnit last_non_idr_;
  std::optional<std::pair<SteadyTime, std::int64_t>> catch_up_;
  std::int64_t worst_delay_ms_ = 0;
  std::uint64_t late_delays_ = 0;
  std::optional<SteadyTime> last_delay_line_;
  std::uint64_t last_unit_bytes_ = 0;
  bool no_timestamp_line_ = false;
  bool resend_refused_line_ = false;
  // The encoder's last output time as of the last collected encode.
  std::optional<std::int64_t> output_time_;
  // The new picture on the encoder's thread.
  struct InFlight {
    std::int64_t time = 0;
    SteadyTime fed_at;
  };
  std::optional<InFlight> in_flight_;
  // Last: it ends its thread before the encoder and converter go.
  std::unique_ptr<enc::EncodeStage> stage_ = std::make_unique<enc::EncodeStage>();
};

}  // namespace quenlo::session
