#include "media/h264_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "desk_protocol/annexb.h"
#include "media/h264_sps.h"
#include "media/picture_budget.h"

namespace zembrik::media {
namespace {

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

Error av_failure(std::string_view step, int code) {
  return Error{std::string(step) + ": " + av_error_text(code), ErrorKind::invalid_data};
}

struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerDeleter {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

}  // namespace

struct H264Decoder::State {
  PictureBudget budget;
  std::unique_ptr<AVCodecContext, CodecContextDeleter> context;
  std::unique_ptr<AVFrame, FrameDeleter> frame{av_frame_alloc()};
  std::unique_ptr<AVPacket, PacketDeleter> packet{av_packet_alloc()};
  std::unique_ptr<SwsContext, ScalerDeleter> scaler;
  // Set by the buffer callback, which frame threads call from their own
  // threads, when it turned a picture down for its size.
  std::atomic<bool> refused_size{false};
  std::uint32_t last_width = 0;
  std::uint32_t last_height = 0;

  // libavcodec asks for every picture buffer here first.
  static int checked_get_buffer(AVCodecContext* context, AVFrame* frame, int flags) {
    auto* state = static_cast<State*>(context->opaque);
    if (frame->width <= 0 || frame->height <= 0 ||
        !fits_budget(state->budget, static_cast<std::uint64_t>(frame->width), static_cast<std::uint64_t>(frame->height))) {
      state->refused_size.store(true);
      return AVERROR(EINVAL);
    }
    return avcodec_default_get_buffer2(context, frame, flags);
  }

  Error refusal_or(std::string_view step, int code) {
    if (refused_size.exchange(false)) return Error{"picture too large for the decoder's budget", ErrorKind::invalid_data};
    // libavcodec's own pixel-count check turns the picture down before the
    // buffer callback is asked, with the size it read left in the context.
    if (context->width > 0 && context->height > 0 &&
        !fits_budget(budget, static_cast<std::uint64_t>(context->width), static_cast<std::uint64_t>(context->height))) {
      return Error{"picture too large for the decoder's budget", ErrorKind::invalid_data};
    }
    return av_failure(step, code);
  }

  // The picture in `decoded`, whose reference it takes. 4:2:0 in 8 bits as
  // libavcodec gives it keeps the decoder's own planes; any other format is
  // converted to NV12 once.
  Result<YuvPicture> to_picture(AVFrame& decoded) {
    if (decoded.width <= 0 || decoded.height <= 0) return Error{"decoded picture without a size", ErrorKind::invalid_data};
    const auto width = static_cast<std::uint32_t>(decoded.width);
    const auto height = static_cast<std::uint32_t>(decoded.height);
    if (!fits_budget(budget, width, height)) return Error{"picture too large for the decoder's budget", ErrorKind::invalid_data};
    YuvPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pts = decoded.pts == AV_NOPTS_VALUE ? -1 : decoded.pts;
    const bool planar = decoded.format == AV_PIX_FMT_YUV420P;
    if (planar || decoded.format == AV_PIX_FMT_NV12) {
      std::shared_ptr<AVFrame> held(av_frame_alloc(), FrameDeleter{});
      if (!held) return Error{"out of memory for a picture", ErrorKind::other};
      av_frame_move_ref(held.get(), &decoded);
      picture.layout = planar ? ChromaLayout::planar : ChromaLayout::interleaved;
      for (int plane = 0; plane < (planar ? 3 : 2); ++plane) {
        if (held->linesize[plane] <= 0) return Error{"decoded picture with an unusable stride", ErrorKind::invalid_data};
        picture.planes[plane] = held->data[plane];
        picture.strides[plane] = static_cast<std::size_t>(held->linesize[plane]);
      }
      picture.storage = std::move(held);
      return picture;
    }
    const auto length = static_cast<std::size_t>(nv12_length(width, height));
    std::shared_ptr<std::uint8_t[]> bytes(new std::uint8_t[length]);
    const std::size_t chroma_stride = 2 * ((std::size_t{width} + 1) / 2);
    std::uint8_t* planes[4] = {bytes.get(), bytes.get() + std::size_t{width} * height, nullptr, nullptr};
    int strides[4] = {decoded.width, static_cast<int>(chroma_stride), 0, 0};
    scaler.reset(sws_getCachedContext(scaler.release(), decoded.width, decoded.height,
                                      static_cast<AVPixelFormat>(decoded.format), decoded.width, decoded.height,
                                      AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) return Error{"no conversion from the decoder's pixel format to NV12", ErrorKind::unavailable};
    const int rows = sws_scale(scaler.get(), decoded.data, decoded.linesize, 0, decoded.height, planes, strides);
    if (rows <= 0) return Error{"conversion to NV12 failed", ErrorKind::other};
    picture.planes = {planes[0], planes[1], nullptr};
    picture.strides = {width, chroma_stride, 0};
    picture.storage = std::move(bytes);
    return picture;
  }

  // What the last parameter set said about the output order.
  bool may_reorder = true;

  // Pictures taken out while the decoder refused input until they were.
  std::deque<DecodedPicture> waiting;

  Result<std::optional<DecodedPicture>> receive_one() {
    const int code = avcodec_receive_frame(context.get(), frame.get());
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return std::optional<DecodedPicture>();
    if (code < 0) return refusal_or("receiving a picture", code);
    auto picture = to_picture(*frame);
    av_frame_unref(frame.get());
    if (!picture) return std::move(picture).failure();
    DecodedPicture decoded{std::move(picture).value(), false, may_reorder};
    decoded.size_changed = decoded.picture.width != last_width || decoded.picture.height != last_height;
    last_width = decoded.picture.width;
    last_height = decoded.picture.height;
    return std::optional<DecodedPicture>(std::move(decoded));
  }

  // Takes out every picture the decoder has ready.
  Status receive_all(std::vector<DecodedPicture>& out) {
    for (;;) {
      auto next = receive_one();
      if (!next) return std::move(next).failure();
      if (!next.value()) return {};
      out.push_back(std::move(*next.value()));
    }
  }
};

Result<H264Decoder> H264Decoder::open(const DecoderOptions& options) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!codec) return Error{"libavcodec has no H.264 decoder", ErrorKind::unavailable};
  auto state = std::make_unique<State>();
  if (!state->frame || !state->packet) return Error{"out of memory for the decoder", ErrorKind::other};
  state->budget = options.budget;
  state->context.reset(avcodec_alloc_context3(codec));
  if (!state->context) return Error{"out of memory for the decoder", ErrorKind::other};
  AVCodecContext& context = *state->context;
  context.opaque = state.get();
  context.get_buffer2 = &State::checked_get_buffer;
#if FF_API_THREAD_SAFE_CALLBACKS
  // The callback only reads the budget and sets an atomic flag; this release
  // of libavcodec still asks to be told so for frame threads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  context.thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
  context.max_pixels = static_cast<std::int64_t>(std::min<std::uint64_t>(options.budget.max_pixels, INT64_MAX));
  context.thread_count = static_cast<int>(options.threads);
  context.thread_type = options.frame_threads ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
  if (const int code = avcodec_open2(&context, codec, nullptr); code < 0) {
    Error error = av_failure("opening the H.264 decoder", code);
    error.kind = ErrorKind::unavailable;
    return error;
  }
  return H264Decoder(std::move(state));
}

H264Decoder::H264Decoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
H264Decoder::H264Decoder(H264Decoder&&) noexcept = default;
H264Decoder& H264Decoder::operator=(H264Decoder&&) noexcept = default;
H264Decoder::~H264Decoder() = default;

Status H264Decoder::send(std::span<const std::uint8_t> access_unit, std::int64_t pts) {
  if (access_unit.empty()) return {};
  if (access_unit.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    return Error{"access unit too large", ErrorKind::invalid_data};
  }
  // A parameter set for a picture beyond the budget never reaches libavcodec,
  // which would reserve its tables for it.
  for (const auto& unit : desk_protocol::split_nal_units(access_unit, desk_protocol::VideoCodec::h264)) {
    if (unit.type != 7) continue;
    const auto size = read_sps_picture_size(unit.bytes);
    if (size && !fits_budget(state_->budget, size->coded_width, size->coded_height)) {
      return Error{"picture too large for the decoder's budget: " + std::to_string(size->coded_width) + "×" +
                       std::to_string(size->coded_height),
                   ErrorKind::invalid_data};
    }
    if (size) state_->may_reorder = size->may_reorder();
  }
  AVPacket& packet = *state_->packet;
  if (const int code = av_new_packet(&packet, static_cast<int>(access_unit.size())); code < 0) {
    return av_failure("allocating the access unit", code);
  }
  std::memcpy(packet.data, access_unit.data(), access_unit.size());
  packet.pts = pts < 0 ? AV_NOPTS_VALUE : pts;
  packet.dts = AV_NOPTS_VALUE;
  int code = avcodec_send_packet(state_->context.get(), &packet);
  if (code == AVERROR(EAGAIN)) {
    // The decoder holds pictures it wants taken out first; keep them for
    // `receive`.
    std::vector<DecodedPicture> ready;
    Status taken = state_->receive_all(ready);
    for (auto& picture : ready) state_->waiting.push_back(std::move(picture));
    if (!taken) {
      av_packet_unref(&packet);
      return taken;
    }
    code = avcodec_send_packet(state_->context.get(), &packet);
  }
  av_packet_unref(&packet);
  if (code < 0) return state_->refusal_or("decoding the access unit", code);
  return {};
}

Result<std::optional<DecodedPicture>> H264Decoder::receive() {
  if (!state_->waiting.empty()) {
    DecodedPicture picture = std::move(state_->waiting.front());
    state_->waiting.pop_front();
    return std::optional<DecodedPicture>(std::move(picture));
  }
  return state_->receive_one();
}

Result<std::vector<DecodedPicture>> H264Decoder::decode(std::span<const std::uint8_t> access_unit, std::int64_t pts) {
  std::vector<DecodedPicture> out;
  if (Status sent = send(access_unit, pts); !sent) return std::move(sent).failure();
  for (;;) {
    auto next = receive();
    if (!next) return std::move(next).failure();
    if (!next.value()) return out;
    out.push_back(std::move(*next.value()));
  }
}

Result<std::vector<DecodedPicture>> H264Decoder::drain() {
  std::vector<DecodedPicture> out(std::make_move_iterator(state_->waiting.begin()),
                                  std::make_move_iterator(state_->waiting.end()));
  state_->waiting.clear();
  const int code = avcodec_send_packet(state_->context.get(), nullptr);
  Status taken = code < 0 && code != AVERROR_EOF ? Status(av_failure("draining the decoder", code)) : state_->receive_all(out);
  // After the end of a stream libavcodec takes new input only once flushed.
  avcodec_flush_buffers(state_->context.get());
  if (!taken) return std::move(taken).failure();
  return out;
}

std::string H264Decoder::name() const {
  const AVCodec* codec = state_->context->codec;
  return codec && codec->long_name ? codec->long_name : "h264";
}

void H264Decoder::flush() {
  state_->waiting.clear();
  avcodec_flush_buffers(state_->context.get());
}

}  // namespace zembrik::media
