#include "encode/av_encoder.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "convert/picture_size.h"

namespace quenlo::enc {

namespace {

// Pictures are timed in 100-ns units throughout.
constexpr AVRational kTimeBase{1, 10'000'000};
// A drain ends after this many packets at the latest; the encoders here hold
// no more than a picture or two.
constexpr int kDrainPacketLimit = 256;

// libx264's own automatic count is one sliced thread per processor; past a
// few slices each picture waits longer for its slowest slice than the split
// saves (1080p ultrafast: 4 threads 4.2 ms, 16 threads 11 ms a picture on a
// 16-core machine), so the automatic count stops there.
constexpr int kMostX264Threads = 4;

int processors_for_us() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

zembrik::Error av_failure(std::string_view step, int code) {
  return zembrik::Error{std::string(step) + ": " + av_error_text(code), zembrik::ErrorKind::other};
}

struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

bool takes_nv12(const AVCodec* codec) {
  for (const AVPixelFormat* format = codec->pix_fmts; format != nullptr && *format != AV_PIX_FMT_NONE; ++format) {
    if (*format == AV_PIX_FMT_NV12) return true;
  }
  return false;
}

class AvEncoder final : public EncoderBackend {
 public:
  AvEncoder(AvEncoderSpec spec, const AVCodec* codec, TuneLog log) : spec_(std::move(spec)), codec_(codec), log_(std::move(log)) {}

  zembrik::Status open() {
    ContextPtr context(avcodec_alloc_context3(codec_));
    if (!context) return zembrik::Error{"avcodec_alloc_context3 failed", zembrik::ErrorKind::other};
    const EncoderTuning& tuning = spec_.tuning;
    context->width = static_cast<int>(spec_.width);
    context->height = static_cast<int>(spec_.height);
    context->time_base = kTimeBase;
    context->framerate = AVRational{static_cast<int>(tuning.frames_per_second()), 1};
    context->pix_fmt = takes_nv12(codec_) ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
    context->max_b_frames = 0;
    context->gop_size = tuning.gop_frames() > 1'000'000 ? 1'000'000 : static_cast<int>(tuning.gop_frames());
    context->thread_count = spec_.encoder == "libx264" ? std::min(processors_for_us(), kMostX264Threads) : 0;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    apply_rate(*context, bitrate_);

    const bool is_x265 = spec_.encoder == "libx265";
    set_option(*context, "preset", std::string(preset_for_quality(tuning.quality_value())));
    set_option(*context, "tune", "zerolatency");
    set_option(*context, "forced-idr", "1");
    // x265 keeps pictures in its frame threads unless told to use one.
    std::string x265_params = is_x265 ? "log-level=error:frame-threads=1" : "";
    if (tuning.qp) {
      if (spec_.encoder == "libx264") {
        set_option(*context, "qp", std::to_string(*tuning.qp));
      } else {
        x265_params += ":qp=" + std::to_string(*tuning.qp);
      }
    }
    if (!x265_params.empty()) set_option(*context, "x265-params", x265_params);

    if (const int opened = avcodec_open2(context.get(), codec_, nullptr); opened < 0) {
      return av_failure("avcodec_open2(" + spec_.encoder + ")", opened);
    }
    FramePtr frame(av_frame_alloc());
    if (!frame) return zembrik::Error{"av_frame_alloc failed", zembrik::ErrorKind::other};
    frame->format = context->pix_fmt;
    frame->width = context->width;
    frame->height = context->height;
    if (const int made = av_frame_get_buffer(frame.get(), 0); made < 0) return av_failure("av_frame_get_buffer", made);
    FramePtr borrowed(av_frame_alloc());
    if (!borrowed) return zembrik::Error{"av_frame_alloc failed", zembrik::ErrorKind::other};
    in_place_ = context->pix_fmt == AV_PIX_FMT_NV12 && in_place_;
    context_ = std::move(context);
    frame_ = std::move(frame);
    borrowed_ = std::move(borrowed);
    reopen_ = false;
    return {};
  }

  // The tuning report, once at opening.
  void report_tuning() const {
    const EncoderTuning& tuning = spec_.tuning;
    log_(tune_line("画质/速度权衡", tuning.quality_value(), nullptr));
    log_(tune_line("码率控制模式(1=峰值受限VBR)", 1, nullptr));
    log_(tune_line("平均码率(bit/s)", tuning.bitrate, nullptr));
    log_(tune_line("峰值码率(bit/s)", tuning.max_bitrate(), nullptr));
    log_(tune_line("VBV 缓冲(bit, 2 帧)", tuning.buffer_bits(), nullptr));
    log_(tune_line("低延迟模式", 1, nullptr));
    log_(tune_line("B 帧数", 0, nullptr));
    log_(tune_line("GOP(帧)", tuning.gop_frames(), nullptr));
    log_(tune_line("编码线程数", 0, nullptr));
    if (tuning.qp) log_(tune_line("QP(274 压小全帧)", *tuning.qp, nullptr));
  }

  zembrik::Result<std::vector<Packet>> encode_nv12(std::span<const std::uint8_t> picture, std::size_t stride,
                                                   std::int64_t time, std::int64_t) override {
    if (drained_) return zembrik::Error{"编码器已收尾，不再收帧", zembrik::ErrorKind::other};
    const std::size_t width = spec_.width;
    const std::size_t height = spec_.height;
    const std::size_t rows = height + height / 2;
    if (stride < width || picture.size() < stride * (rows - 1) + width) {
      return zembrik::Error{"NV12 给短了：" + std::to_string(width) + "x" + std::to_string(height) + " 在 pitch " +
                                std::to_string(stride) + " 下至少 " + std::to_string(stride * (rows - 1) + width) +
                                " 字节，给了 " + std::to_string(picture.size()),
                            zembrik::ErrorKind::invalid_data};
    }
    if (reopen_) {
      if (auto reopened = open(); !reopened) return reopened.failure();
    }
    AVFrame* frame = frame_.get();
    if (in_place_) {
      if (auto wrapped = wrap_picture(picture, stride); !wrapped) return wrapped.failure();
      frame = borrowed_.get();
    } else {
      if (const int writable = av_frame_make_writable(frame_.get()); writable < 0) {
        return av_failure("av_frame_make_writable", writable);
      }
      fill_frame(picture, stride);
    }
    frame->pts = time;
    frame->pict_type = keyframe_pending_ ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    keyframe_pending_ = false;
    const int sent = avcodec_send_frame(context_.get(), frame);
    auto packets = sent < 0 ? zembrik::Result<std::vector<Packet>>(av_failure("avcodec_send_frame", sent))
                            : receive_packets();
    if (in_place_) release_picture();
    return packets;
  }

  zembrik::Result<std::vector<Packet>> drain() override {
    if (drained_) return std::vector<Packet>{};
    drained_ = true;
    if (const int sent = avcodec_send_frame(context_.get(), nullptr); sent < 0) {
      return av_failure("avcodec_send_frame(drain)", sent);
    }
    return receive_packets();
  }

  bool set_bitrate(std::uint32_t bits_per_second) override {
    if (bits_per_second == 0) return false;
    bitrate_ = bits_per_second;
    if (spec_.encoder == "libx264") {
      // libx264 reconfigures its rate control on the next picture.
      apply_rate(*context_, bitrate_);
    } else {
      spec_.tuning.bitrate = bits_per_second;
      reopen_ = true;
      keyframe_pending_ = false;  // a reopened encoder begins with a keyframe anyway
    }
    return true;
  }

  bool force_keyframe() override {
    keyframe_pending_ = true;
    return true;
  }

  bool set_quality_vs_speed(std::uint32_t) override { return false; }

  std::optional<std::int64_t> last_output_time() const override { return last_output_time_; }

 private:
  void set_option(AVCodecContext& context, const char* name, const std::string& value) const {
    if (const int set = av_opt_set(context.priv_data, name, value.c_str(), 0); set < 0) {
      const std::string reason = av_error_text(set);
      log_("[tune] " + std::string(name) + "=" + value + " 设置失败：" + reason);
    }
  }

  static void apply_rate(AVCodecContext& context, std::uint32_t bitrate) {
    EncoderTuning rate;
    rate.bitrate = bitrate;
    rate.fps = static_cast<std::uint32_t>(context.framerate.num);
    context.bit_rate = bitrate;
    context.rc_max_rate = rate.max_bitrate();
    context.rc_buffer_size = static_cast<int>(rate.buffer_bits());
  }

  // The caller's NV12 picture as the frame's planes, without a copy: the
  // encoder copies it into pictures of its own while it encodes.
  zembrik::Status wrap_picture(std::span<const std::uint8_t> picture, std::size_t stride) {
    AVFrame* frame = borrowed_.get();
    frame->format = AV_PIX_FMT_NV12;
    frame->width = context_->width;
    frame->height = context_->height;
    auto* bytes = const_cast<std::uint8_t*>(picture.data());
    frame->buf[0] = av_buffer_create(bytes, picture.size(), [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (frame->buf[0] == nullptr) return zembrik::Error{"av_buffer_create failed", zembrik::ErrorKind::other};
    frame->data[0] = bytes;
    frame->linesize[0] = static_cast<int>(stride);
    frame->data[1] = bytes + stride * spec_.height;
    frame->linesize[1] = static_cast<int>(stride);
    return {};
  }

  // Lets go of the caller's picture. An encoder that still holds it would
  // read it after the caller has reused it: from then on it gets copies.
  void release_picture() {
    if (borrowed_->buf[0] && av_buffer_get_ref_count(borrowed_->buf[0]) > 1) in_place_ = false;
    av_frame_unref(borrowed_.get());
  }

  void fill_frame(std::span<const std::uint8_t> picture, std::size_t stride) {
    const std::size_t width = spec_.width;
    const std::size_t height = spec_.height;
    for (std::size_t y = 0; y < height; ++y) {
      std::memcpy(frame_->data[0] + y * static_cast<std::size_t>(frame_->linesize[0]), picture.data() + y * stride, width);
    }
    const std::uint8_t* chroma = picture.data() + stride * height;
    if (context_->pix_fmt == AV_PIX_FMT_NV12) {
      for (std::size_t y = 0; y < height / 2; ++y) {
        std::memcpy(frame_->data[1] + y * static_cast<std::size_t>(frame_->linesize[1]), chroma + y * stride, width);
      }
      return;
    }
    for (std::size_t y = 0; y < height / 2; ++y) {
      const std::uint8_t* pairs = chroma + y * stride;
      std::uint8_t* u = frame_->data[1] + y * static_cast<std::size_t>(frame_->linesize[1]);
      std::uint8_t* v = frame_->data[2] + y * static_cast<std::size_t>(frame_->linesize[2]);
      for (std::size_t x = 0; x < width / 2; ++x) {
        u[x] = pairs[2 * x];
        v[x] = pairs[2 * x + 1];
      }
    }
  }

  zembrik::Result<std::vector<Packet>> receive_packets() {
    std::vector<Packet> packets;
    PacketPtr packet(av_packet_alloc());
    if (!packet) return zembrik::Error{"av_packet_alloc failed", zembrik::ErrorKind::other};
    for (int i = 0; i < kDrainPacketLimit; ++i) {
      const int received = avcodec_receive_packet(context_.get(), packet.get());
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
      if (received < 0) return av_failure("avcodec_receive_packet", received);
      packets.emplace_back(packet->data, packet->data + packet->size);
      if (packet->pts != AV_NOPTS_VALUE) last_output_time_ = packet->pts;
      av_packet_unref(packet.get());
    }
    return packets;
  }

  AvEncoderSpec spec_;
  const AVCodec* codec_;
  TuneLog log_;
  ContextPtr context_;
  FramePtr frame_;
  // NV12 pictures go to the encoder in place, wrapped in this frame.
  FramePtr borrowed_;
  bool in_place_ = true;
  std::uint32_t bitrate_ = spec_.tuning.bitrate;
  bool keyframe_pending_ = false;
  bool reopen_ = false;
  bool drained_ = false;
  std::optional<std::int64_t> last_output_time_;
};

}  // namespace

bool av_encoder_present(const std::string& encoder) { return avcodec_find_encoder_by_name(encoder.c_str()) != nullptr; }

zembrik::Result<std::unique_ptr<EncoderBackend>> open_av_encoder(const AvEncoderSpec& spec, const TuneLog& log) {
  if (auto length = convert::nv12_length(spec.width, spec.height); !length) return length.failure();
  if (spec.width == 0 || spec.height == 0 || spec.width % 2 != 0 || spec.height % 2 != 0) {
    return zembrik::Error{"encoder size " + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
                              " must be even and not empty",
                          zembrik::ErrorKind::invalid_data};
  }
  const AVCodec* codec = avcodec_find_encoder_by_name(spec.encoder.c_str());
  if (codec == nullptr) return zembrik::Error{spec.encoder + " 不在这份 libavcodec 里", zembrik::ErrorKind::unavailable};
  av_log_set_level(AV_LOG_ERROR);
  auto encoder = std::make_unique<AvEncoder>(spec, codec, log);
  if (auto opened = encoder->open(); !opened) return opened.failure();
  encoder->report_tuning();
  return std::unique_ptr<EncoderBackend>(std::move(encoder));
}

}  // namespace quenlo::enc
