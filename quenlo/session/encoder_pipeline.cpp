#include "session/encoder_pipeline.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "capture/number_text.h"
#include "session/pipeline_settings.h"
#include "support/agent_dir.h"
#include "support/log_line.h"

namespace quenlo::session {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint64_t kMostRefeedsPerPicture = 8;
constexpr std::uint64_t kMostPlainRefeeds = 150;
constexpr auto kResendSpacing = 200ms;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A pattern of 16 × 16 blocks with fine noise, so that trial encodes do
// realistic work.
std::vector<std::uint8_t> probe_picture(PictureSize size) {
  std::vector<std::uint8_t> pixels(std::size_t{size.width} * size.height * 4);
  std::uint32_t s = 625341585;
  std::size_t at = 0;
  for (std::uint32_t r = 0; r < size.height; ++r) {
    for (std::uint32_t c = 0; c < size.width; ++c) {
      s = 1664525u * s + 1013904223u;
      const std::uint32_t base = ((c / 16 + r / 16) % 48) + 40;
      const auto v = static_cast<std::uint8_t>((s >> 27) + base);
      pixels[at++] = v;
      pixels[at++] = static_cast<std::uint8_t>(v / 2);
      pixels[at++] = static_cast<std::uint8_t>(255 - base / 2);
      pixels[at++] = 255;
    }
  }
  return pixels;
}

convert::BgraView view_of(const std::vector<std::uint8_t>& pixels, PictureSize size) {
  return {pixels, std::size_t{size.width} * 4, size.width, size.height};
}

zembrik::Result<std::unique_ptr<convert::GpuConverter>> make_converter(PictureSize from, PictureSize to,
                                                                       std::uint32_t frame_rate, std::size_t ring,
                                                                       std::ostream& messages) {
  return convert::GpuConverter::create({from.width, from.height, to.width, to.height}, frame_rate, ring, messages);
}

zembrik::Result<TrialResult> run_encoder_trial(const PipelineEnvironment& env, const std::vector<std::uint8_t>& probe,
                                               PictureSize desktop, PictureSize trial, bool quality_first,
                                               int frames) {
  auto encoder = env.open_encoder(
      {desk_protocol::VideoCodec::h264, trial.width, trial.height, 30, env.base_bitrate, std::nullopt});
  if (!encoder) return encoder.failure();
  if (quality_first) encoder.value().set_quality_vs_speed(0);
  auto converter = make_converter(desktop, {encoder.value().width(), encoder.value().height()}, 30, 1,
                                  env.converter_messages);
  if (!converter) return converter.failure();
  // On the environment's clock, so a test's trial does not depend on how busy the machine is.
  const auto start = env.clock();
  int counted = 0;
  for (int i = 0; i < frames; ++i) {
    auto slot = converter.value()->convert_slot(view_of(probe, desktop));
    if (!slot) return slot.failure();
    if (encoder.value().encode_nv12(converter.value()->output(slot.value()), encoder.value().width(),
                                    std::int64_t{i} * 333'333, 333'333))
      ++counted;
  }
  const double elapsed = std::chrono::duration<double, std::milli>(env.clock() - start).count();
  return TrialResult{counted == 0 ? std::numeric_limits<double>::infinity() : elapsed / counted,
                     encoder.value().is_hardware()};
}

class KnobsOf : public EncoderKnobs {
 public:
  explicit KnobsOf(enc::VideoEncoder& encoder) : encoder_(encoder) {}
  bool set_quality_vs_speed(std::uint32_t value) override { return encoder_.set_quality_vs_speed(value); }
  bool set_bitrate(std::uint32_t bits) override { return encoder_.set_bitrate(bits); }

 private:
  enc::VideoEncoder& encoder_;
};

std::string_view kind_text(bool hardware) { return hardware ? "硬件" : "软件"; }

}  // namespace

PipelineEnvironment process_pipeline_environment(std::ostream& converter_messages) {
  static std::atomic<bool> qvsmax_line{false};
  static std::atomic<bool> settings_lines{false};
  auto& settings = support::encoder_settings();
  PipelineEnvironment env{
      [](const enc::EncoderRequest& request) {
        return enc::open_encoder(request, {std::cout, [](std::string_view line) { support::log_line(line); }});
      },
      converter_messages,
      [](std::string_view line) { support::log_line(line); },
  };
  env.base_bitrate = settings.rate().bits_per_second;
  env.qvs_max = [&settings] { return settings.qvs_max(); };
  env.enc_scale = settings.scale();
  env.ring_depth = ring_depth_from(environment_value("PROTO_SLOTS"));
  env.forced_encode_ms = parse_forced_encode_ms(environment_value("ZK_FORCE_ENC_MS").value_or(""));
  if (const auto text = environment_value("ZK_FORCE_FRAME_MS")) env.forced_frame_ms = ForcedFrameTimetable::parse(*text);
  const auto folder = support::exe_dir();
  const auto gate = read_gate_settings(folder);
  env.gate = gate.settings;
  const auto diag_file = support::read_settings(folder / kDiagSettingsName);
  const auto diag = parse_diag_switch(diag_file ? std::optional(diag_file->lines) : std::nullopt);
  env.diagnostics = diag.on;
  if (!settings_lines.exchange(true)) {
    support::log_line(gate_settings_line(gate));
    support::log_line(diag.line);
  }
  env.qvsmax_line_written = &qvsmax_line;
  return env;
}

zembrik::Result<std::unique_ptr<EncoderPipeline>> EncoderPipeline::build(PictureSize desktop,
                                                                         PipelineEnvironment env) {
  const LogSink& log = env.log;
  if (desktop.width == 0 || desktop.height == 0) {
    log("!! 探针画面造不出来（桌面尺寸为 0）→ 本轮放弃编码管线");
    return zembrik::Error{"桌面尺寸为 0"};
  }
  const auto probe = probe_picture(desktop);
  const auto trial = [&](PictureSize size) { return run_encoder_trial(env, probe, desktop, size, false, 20); };
  SizeChoice choice = choose_encode_size(desktop, trial, log);
  if (env.enc_scale && *env.enc_scale < 100) {
    const PictureSize scaled = scaled_encode_size(choice.size, *env.enc_scale);
    if (scaled != choice.size) {
      const double percent = 100.0 * scaled.width * scaled.height / (double(choice.size.width) * choice.size.height);
      log("编码尺寸：按 _proto_enc.txt 的 enc_scale=" + std::to_string(*env.enc_scale) + "% 降档 " +
          size_text(choice.size) + " → " + size_text(scaled) + "（像素 " + cap::fixed_text(percent, 0) +
          "%，全帧字节数大致按同比例变小）");
      choice.size = scaled;
    }
  }
  const std::uint32_t frame_rate = choose_frame_rate(choice.ms_per_frame, env.forced_encode_ms, log);
  const std::uint32_t bitrate = std::max(bitrate_for_pixels(env.base_bitrate, choice.size), kLowestBitrate);
  if (bitrate != env.base_bitrate)
    log("码率按像素缩放：" + size_text(choice.size) + " = 1080p 的 " +
        cap::fixed_text(double(choice.size.width) * choice.size.height / double(kPixels1080p), 2) + " 倍像素 → 目标 " +
        cap::fixed_text(bitrate / 1e6, 1) + " Mbps（配置基准 " + cap::fixed_text(env.base_bitrate / 1e6, 1) + " Mbps）");
  std::uint32_t start_value =
      quality_start_value(run_encoder_trial(env, probe, desktop, choice.size, true, 10), frame_rate, log);

  auto encoder = env.open_encoder(
      {desk_protocol::VideoCodec::h264, choice.size.width, choice.size.height, frame_rate, bitrate, std::nullopt});
  if (!encoder) return encoder.failure();
  if (const auto cap = env.qvs_max()) start_value = std::min(start_value, *cap);
  const bool supported = encoder.value().set_quality_vs_speed(start_value);
  log(resolution_tier_line(choice.size, desktop, choice.ms_per_frame, start_value, frame_rate, supported));
  log("编码器选定：" + encoder.value().name() + "（" + std::string(kind_text(encoder.value().is_hardware())) +
      "，d3d_aware=false）编码尺寸 " + size_text({encoder.value().width(), encoder.value().height()}) + "（桌面 " +
      size_text(desktop) + "）");
  if (auto begun = encoder.value().begin_streaming(); !begun) return begun.failure();
  const bool keyframe_control = encoder.value().force_keyframe();
  const bool bitrate_control = encoder.value().set_bitrate(bitrate);
  log(std::string("编码器运行时控制：强制关键帧 ") +
      (keyframe_control ? "支持" : "不支持（丢帧后只能等下一个自然 IDR）") + " / 动态码率 " +
      (bitrate_control ? "支持" : "不支持（码率固定）"));

  if (env.ring_depth > 1)
    log("输出 ring 开 " + std::to_string(env.ring_depth) + " 份（异步 MFT 跨帧持有纹理 ⇒ 1 份会串帧）");
  const PictureSize encode{encoder.value().width(), encoder.value().height()};
  auto converter = make_converter(desktop, encode, frame_rate, env.ring_depth, env.converter_messages);
  if (!converter) return converter.failure();
  if (!env.qvsmax_line_written) {
    static std::atomic<bool> process_once{false};
    env.qvsmax_line_written = &process_once;
  }
  QualityControl quality({start_value, supported, frame_rate, encode}, env.log, *env.qvsmax_line_written);
  return std::unique_ptr<EncoderPipeline>(new EncoderPipeline(desktop, std::move(env), std::move(encoder).value(),
                                                              std::move(converter).value(), std::move(quality)));
}

EncoderPipeline::EncoderPipeline(PictureSize desktop, PipelineEnvironment environment, enc::VideoEncoder encoder,
                                 std::unique_ptr<convert::GpuConverter> converter, QualityControl quality)
    : env_(std::move(environment)),
      desktop_(desktop),
      encoder_(std::move(encoder)),
      converter_(std::move(converter)),
      idr_(env_.log),
      quality_(std::move(quality)),
      gate_(env_.gate, env_.diagnostics, idr_, env_.log),
      built_at_(env_.clock()) {
  if (env_.forced_frame_ms) env_.log("验证钩子：ZK_FORCE_FRAME_MS 生效 —— 每帧编码耗时按时间表附加假毫秒");
}

bool EncoderPipeline::caught_up() const {
  if (in_flight_) return false;
  if (!something_fed_) return true;
  return pending_feeds_ == 0 && output_time_ && *output_time_ >= last_fed_time_;
}

bool EncoderPipeline::encoder_behind() const {
  if (in_flight_ || pending_feeds_ > 0) return true;
  return something_fed_ && (!output_time_ || *output_time_ < last_fed_time_);
}

std::int64_t EncoderPipeline::prepare_encode() {
  if (idr_.force_pending() && encoder_.force_keyframe()) idr_.keyframe_forced();
  return static_cast<std::int64_t>(frame_counter_) * static_cast<std::int64_t>(quality_.frame_duration());
}

void EncoderPipeline::note_fed(std::int64_t time, bool new_picture, SteadyTime fed_at) {
  ++pending_feeds_;
  if (new_picture && !catch_up_) catch_up_ = {fed_at, time};
  last_fed_time_ = time;
  something_fed_ = true;
}

zembrik::Result<double> EncoderPipeline::encode_last_slot() {
  const std::int64_t time = prepare_encode();
  const auto start = Clock::now();
  // The converter's output is memory: the encoder reads it in place.
  auto packets = encoder_.encode_nv12(converter_->output(converter_->last_slot()), encoder_.width(), time,
                                      static_cast<std::int64_t>(quality_.frame_duration()));
  output_time_ = encoder_.last_output_time();
  if (!packets) return packets.failure();
  const double encode_ms = ms_since(start);
  note_fed(time, false, now());
  last_feed_ = now();
  emit_access_unit(packets.value());
  return encode_ms;
}

zembrik::Status EncoderPipeline::feed_new_frame(const convert::BgraView& picture) {
  // The encoder reads the slot in flight in place: a ring of one slot waits for it first.
  if (converter_->ring_depth() < 2)
    if (auto settled = settle(); !settled) return settled;
  auto slot = converter_->convert_slot(picture);
  if (!slot) return slot.failure();
  // The previous picture's failure is told after this picture went in.
  auto previous = settle();
  if (!previous && previous.kind() == zembrik::ErrorKind::timed_out) return previous;
  const std::int64_t time = prepare_encode();
  const auto at = now();
  auto started = stage_->start(encoder_, {converter_->output(slot.value()), encoder_.width(), time,
                                          static_cast<std::int64_t>(quality_.frame_duration())});
  if (!started) return started;
  in_flight_ = InFlight{time, at};
  last_feed_ = at;
  return previous;
}

zembrik::Status EncoderPipeline::collect_finished() {
  if (!in_flight_) return {};
  auto encoded = stage_->take_finished();
  if (!encoded) return {};
  return finish_new_picture(std::move(*encoded));
}

zembrik::Status EncoderPipeline::settle() {
  if (!in_flight_) return {};
  // A picture takes milliseconds; an encoder that holds one for seconds is stuck.
  auto encoded = stage_->wait_finished(std::chrono::seconds(2));
  if (!encoded) return encoded.failure();
  if (!encoded.value()) {
    in_flight_.reset();
    return {};
  }
  return finish_new_picture(std::move(*encoded.value()));
}

zembrik::Status EncoderPipeline::finish_new_picture(enc::EncodeStage::Encoded encoded) {
  const InFlight fed = *in_flight_;
  in_flight_.reset();
  output_time_ = encoded.output_time;
  if (!encoded.packets) return encoded.packets.failure();
  note_fed(fed.time, true, fed.fed_at);
  emit_access_unit(encoded.packets.value());
  const SteadyTime at = fed.fed_at;
  double encode_ms = encoded.encode_ms;
  if (env_.forced_frame_ms)
    encode_ms += env_.forced_frame_ms->added_ms(std::chrono::duration<double>(at - built_at_).count());
  ++new_frames_;
  gate_.note_change(at);
  ++frame_counter_;
  refeeds_since_new_ = 0;
  post_change_refeed_done_ = false;
  refeeds_exhausted = false;
  if (!no_timestamp_line_ && new_frames_ > 24 && !output_time_) {
    no_timestamp_line_ = true;
    env_.log("这台编码器的输出样本不带时间戳 → 无法判断流水线是否追平，退回「重发上一帧」（画面会比前者多滞后几十毫秒）");
  }
  KnobsOf knobs(encoder_);
  quality_.ramp_step(encode_ms, knobs, env_.qvs_max(), at);
  advance_frame_slot(at);
  return {};
}

void EncoderPipeline::advance_frame_slot(SteadyTime at) {
  const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / quality_.frame_rate()));
  if (!next_frame_slot_) {
    next_frame_slot_ = at;
    return;
  }
  const auto slot = *next_frame_slot_ + step;
  next_frame_slot_ = at - slot > 200ms ? at : slot;
}

zembrik::Status EncoderPipeline::refeed(bool with_idr) {
  if (auto settled = settle(); !settled) return settled;
  if (with_idr) idr_.request("静止期兜底/补喂强制重编");
  auto encoded = encode_last_slot();
  if (!encoded) return encoded.failure();
  quality_.add_encode_ms(encoded.value());
  ++frame_counter_;
  ++refeeds_;
  return {};
}

zembrik::Status EncoderPipeline::refeed_last_picture(bool with_idr) { return refeed(with_idr); }

zembrik::Status EncoderPipeline::catch_up_refeed() {
  if (auto settled = settle(); !settled) return settled;
  while (refeeds_since_new_ < kMostRefeedsPerPicture && !caught_up()) {
    ++refeeds_since_new_;
    if (auto fed = refeed(false); !fed) return fed;
  }
  return {};
}

zembrik::Status EncoderPipeline::post_change_refeed() {
  if (auto settled = settle(); !settled) return settled;
  if (post_change_refeed_done_ || caught_up()) return {};
  post_change_refeed_done_ = true;
  last_post_change_refeed_ = now();
  ++refeeds_since_new_;
  return refeed(false);
}

zembrik::Status EncoderPipeline::rescue_refeed(bool with_idr) {
  if (auto settled = settle(); !settled) return settled;
  if (new_frames_ == 0) return {};
  if (!with_idr) {
    if (plain_refeeds_ >= kMostPlainRefeeds) return {};
    ++plain_refeeds_;
    if (plain_refeeds_ == kMostPlainRefeeds && !first_picture_)
      env_.log("!! 重复喂了 " + std::to_string(kMostPlainRefeeds) + " 帧仍然压不出画面切片（" +
               std::to_string(outputs_without_slice_) + " 帧只有 AUD/SEI）→ 停手，请查这台机器的编码器");
  }
  if (auto fed = refeed(with_idr); !fed) return fed;
  advance_frame_slot(now());
  return {};
}

zembrik::Status EncoderPipeline::drain_encoder() {
  if (auto settled = settle(); !settled) return settled;
  auto rest = encoder_.drain();
  output_time_ = encoder_.last_output_time();
  if (!rest) return rest.failure();
  if (!rest.value().empty()) emit_access_unit(rest.value());
  return {};
}

void EncoderPipeline::emit_access_unit(const AccessUnit& packets) {
  const auto at = now();
  const auto facts = scan_access_unit(packets, encoder_.codec());
  if (catch_up_ && output_time_ && *output_time_ >= catch_up_->second) {
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(at - catch_up_->first).count();
    worst_delay_ms_ = std::max<std::int64_t>(worst_delay_ms_, delay);
    if (delay > 119) {
      ++late_delays_;
      if (env_.diagnostics && (!last_delay_line_ || at - *last_delay_line_ >= 3s)) {
        last_delay_line_ = at;
        env_.log("[diag] 新画面被编码器扣留 " + std::to_string(delay) + "ms（最差 " + std::to_string(worst_delay_ms_) +
                 "ms / 累计 " + std::to_string(late_delays_) +
                 " 次）—— 这段是纯本机的「喂进去到吐出来」，不含网络与呈现");
      }
    }
    catch_up_.reset();
  }
  if (facts.has_slice) {
    if (!first_picture_) {
      first_picture_ = true;
      env_.log("首帧画面压出来了：" + std::to_string(packets.size()) + " 个 NAL / " + std::to_string(facts.bytes) +
               " 字节（此前重复喂了 " + std::to_string(plain_refeeds_) + " 帧）");
    }
    last_picture_ = packets;
    if (facts.has_keyframe) last_non_idr_.clear();
    else last_non_idr_ = packets;
    pending_feeds_ = 0;
  } else {
    ++outputs_without_slice_;
    if (outputs_without_slice_ <= 3)
      env_.log("第 " + std::to_string(outputs_without_slice_) + " 帧没有画面切片（只有 AUD/SEI/SPS/PPS，" +
               std::to_string(facts.bytes) + " 字节）→ 编码器还在攒帧");
  }
  const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
  if (facts.bytes > 0) {
    if (env_.diagnostics && last_unit_bytes_ > 0 &&
        (last_unit_bytes_ > 3 * facts.bytes || facts.bytes > 3 * last_unit_bytes_))
      env_.log("[diag] absorb 码流突变 " + std::to_string(last_unit_bytes_) + " → " + std::to_string(facts.bytes) +
               " 字节（vcl=" + flag(facts.has_slice) + "）");
    last_unit_bytes_ = facts.bytes;
  }
  if (env_.diagnostics)
    env_.log("[diag] EMIT src=absorb n=" + std::to_string(frame_counter_) + " bytes=" + std::to_string(facts.bytes) +
             " vcl=" + flag(facts.has_slice) + " key=" + flag(facts.has_keyframe));
  gate_.pass(closed(packets, facts), facts, facts.has_slice, {frame_counter_, encoder_behind()}, at);
}

// A picture leaves with the delimiter that ends it, so the viewer need not
// wait for the next one to know it is whole.
AccessUnit EncoderPipeline::closed(const AccessUnit& packets, const AccessUnitFacts& facts) const {
  AccessUnit unit = packets;
  if (facts.has_slice) close_access_unit(unit, encoder_.codec());
  return unit;
}

void EncoderPipeline::resend_last_picture() {
  if (auto settled = settle(); !settled) return;
  if (last_picture_.empty() || last_non_idr_.empty()) return;
  if (!caught_up()) {
    if (!resend_refused_line_) {
      resend_refused_line_ = true;
      env_.log("画面还压在编码器流水线里 → 这一轮拒发上一帧素材（那份素材是画面变化之前的，发出去会把控制端已显示的新画面"
               "退回去 = 用户看到的「闪一下」；交给上游的补喂 / IDR 兜底把它赶出来）");
    }
    return;
  }
  const auto at = now();
  if (last_resend_ && at - *last_resend_ < kResendSpacing) return;
  last_resend_ = at;
  const AccessUnit copy = last_non_idr_;
  const auto facts = scan_access_unit(copy, encoder_.codec());
  if (env_.diagnostics)
    env_.log("[diag] EMIT src=resend n=" + std::to_string(frame_counter_) + " bytes=" + std::to_string(facts.bytes) +
             " key=" + (facts.has_keyframe ? "true" : "false"));
  gate_.pass(closed(copy, facts), facts, true, {frame_counter_, encoder_behind()}, at);
  ++resends_;
  ++frame_counter_;
}

std::optional<std::chrono::milliseconds> EncoderPipeline::until_feed_due() const {
  if (!last_feed_) return std::nullopt;
  const auto due = *last_feed_ + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(1.0 / quality_.frame_rate()));
  const auto at = now();
  if (due <= at) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(due - at);
}

std::uint32_t EncoderPipeline::next_frame_wait_ms() const {
  const std::uint32_t interval = 1000 / quality_.frame_rate();
  if (in_flight_) return interval;
  if (!first_picture_ && plain_refeeds_ <= 149) return interval;
  if (new_frames_ > 0 && refeeds_since_new_ < kMostRefeedsPerPicture && (pending_feeds_ > 0 || !caught_up()))
    return interval;
  if (!next_frame_slot_) return interval;
  const auto at = now();
  if (*next_frame_slot_ > at) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next_frame_slot_ - at).count();
    return static_cast<std::uint32_t>(std::max<std::int64_t>(left, 1));
  }
  if (!last_resend_) return 1;
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(at - *last_resend_).count();
  return since >= 200 ? 1 : static_cast<std::uint32_t>(200 - since);
}

zembrik::Result<EncoderPipeline::Replacement> EncoderPipeline::open_replacement(desk_protocol::VideoCodec codec,
                                                                                PictureSize encode) {
  const std::uint32_t bitrate = std::max(bitrate_for_pixels(env_.base_bitrate, encode), kLowestBitrate);
  auto encoder = env_.open_encoder({codec, encode.width, encode.height, rebuild_frame_rate(), bitrate, std::nullopt});
  if (!encoder) return encoder.failure();
  if (encoder.value().codec() != codec)
    return zembrik::Error{std::string("这台机器给不出") +
                          (codec == desk_protocol::VideoCodec::hevc ? "HEVC" : "H.264") +
                          "编码器（select 内部回落到了 H.264）—— 保持原管线"};
  if (auto begun = encoder.value().begin_streaming(); !begun) return begun.failure();
  encoder.value().set_quality_vs_speed(quality_.value());
  encoder.value().set_bitrate(env_.base_bitrate);
  auto converter = make_converter(desktop_, {encoder.value().width(), encoder.value().height()},
                                  rebuild_frame_rate(), env_.ring_depth, env_.converter_messages);
  if (!converter) return converter.failure();
  return Replacement{std::move(encoder).value(), std::move(converter).value()};
}

void EncoderPipeline::install_replacement(Replacement replacement, std::string_view reason) {
  if (replacement.encoder.is_hardware() != encoder_.is_hardware())
    env_.log(std::string("  · 编码器类型变了：") + std::string(kind_text(encoder_.is_hardware())) + " → " +
             std::string(kind_text(replacement.encoder.is_hardware())));
  encoder_ = std::move(replacement.encoder);
  converter_ = std::move(replacement.converter);
  output_time_.reset();
  last_picture_.clear();
  last_non_idr_.clear();
  idr_.request(reason);
  consecutive_feed_failures = 0;
  refeeds_since_new_ = 0;
  pending_feeds_ = 0;
}

std::uint32_t EncoderPipeline::rebuild_frame_rate() const {
  const std::uint64_t duration = std::max<std::uint64_t>(quality_.frame_duration(), 1);
  const std::uint64_t rate = duration > 10'000'000 ? 0 : 10'000'000 / duration;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(rate, kLowestFrameRate));
}

zembrik::Status EncoderPipeline::rebuild_in_place() {
  const PictureSize encode = encode_size();
  env_.log("编码管线原地重建：源 " + size_text(desktop_) + " → 编码 " + size_text(encode) + " ／ " +
           std::to_string(rebuild_frame_rate()) + " fps（device manager 复用、尺寸沿用原值）");
  if (auto settled = settle(); !settled && settled.kind() == zembrik::ErrorKind::timed_out) return settled;
  if (auto rest = encoder_.drain(); !rest) env_.log("旧编码器收尾失败（重建照走）：" + rest.error());
  else emit_access_unit(rest.value());
  auto replacement = open_replacement(desk_protocol::VideoCodec::h264, encode);
  if (!replacement) return replacement.failure();
  install_replacement(std::move(replacement).value(), "编码器管线原地重建");
  return {};
}

PictureSize codec_switch_size(desk_protocol::VideoCodec codec, PictureSize desktop) {
  if (codec == desk_protocol::VideoCodec::hevc || desktop.width <= 1920) return desktop;
  const std::uint32_t percent = std::max(1u, 192000 / desktop.width);
  const std::uint32_t width = desktop.width * percent / 100 / 4 * 4;
  const std::uint32_t height = 4 * ((desktop.height * percent / 100) / 4);
  return {width, height < 20 ? 16 : height};
}

void EncoderPipeline::switch_codec(desk_protocol::VideoCodec wanted) {
  if (wanted == encoder_.codec()) return;
  const bool hevc = wanted == desk_protocol::VideoCodec::hevc;
  env_.log(std::string("控制端请求") + (hevc ? "HEVC（H.265）" : "回退 H.264") + " → 原地重建编码管线（会话不断）");
  const PictureSize encode = codec_switch_size(wanted, desktop_);
  const auto codec_number = [](desk_protocol::VideoCodec codec) {
    return codec == desk_protocol::VideoCodec::hevc ? "265" : "264";
  };
  env_.log(std::string("codec 切换：H.") + codec_number(encoder_.codec()) + " → H." + codec_number(wanted) +
           "，编码尺寸 " + std::to_string(encoder_.width()) + "×" + std::to_string(encoder_.height()) + " → " +
           std::to_string(encode.width) + "×" + std::to_string(encode.height) + "（会话不断）");
  if (auto settled = settle(); !settled && settled.kind() == zembrik::ErrorKind::timed_out) {
    env_.log("codec 切换未成（" + settled.error() + "）→ 保持原管线继续推流");
    return;
  }
  auto replacement = open_replacement(wanted, encode);
  if (!replacement) {
    env_.log("codec 切换未成（" + replacement.error() + "）→ 保持原管线继续推流");
    return;
  }
  if (auto rest = encoder_.drain(); !rest) env_.log("旧编码器收尾失败（切换照走）：" + rest.error());
  else emit_access_unit(rest.value());
  install_replacement(std::move(replacement).value(), "codec 切换重建");
  plain_refeeds_ = 0;
  env_.log(encoder_.codec() == desk_protocol::VideoCodec::hevc ? "已切到 HEVC —— 从下一个关键帧起送 H.265 码流"
                                                               : "已切回 H.264 —— 从下一个关键帧起恢复");
}

void EncoderPipeline::apply_quality_preset(std::uint32_t preset) {
  if (auto settled = settle(); !settled && settled.kind() == zembrik::ErrorKind::timed_out) return;
  KnobsOf knobs(encoder_);
  quality_.apply_preset(preset, knobs, env_.qvs_max(), idr_);
}

}  // namespace quenlo::session
