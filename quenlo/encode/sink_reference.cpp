// The reference run beside the agent's own encoder handling: the platform's
// conversion (libswscale), encoder and MP4 muxer (libavformat) write 30
// pictures to a file.
#include <chrono>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "convert/picture_size.h"
#include "encode/encoder_diagnostics.h"
#include "encode/test_pictures.h"
#include "support/duration_text.h"

namespace quenlo::enc {

namespace {

constexpr const char* kReferenceFile = "_proto_ref.mp4";
constexpr AVRational kSinkTimeBase{1, 10'000'000};
constexpr std::int64_t kSinkPictureTime = 333'333;

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

zembrik::Error failure(std::string_view step, int code) {
  return zembrik::Error{std::string(step) + ": " + av_text(code), zembrik::ErrorKind::other};
}

// Everything the run opens, closed in reverse.
struct SinkRun {
  AVFormatContext* format = nullptr;
  AVCodecContext* encoder = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ~SinkRun() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(scaler);
    avcodec_free_context(&encoder);
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

// Moves every ready packet into the file.
zembrik::Status write_ready(SinkRun& run, AVStream* stream) {
  for (;;) {
    const int received = avcodec_receive_packet(run.encoder, run.packet);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return {};
    if (received < 0) return failure("avcodec_receive_packet", received);
    av_packet_rescale_ts(run.packet, run.encoder->time_base, stream->time_base);
    run.packet->stream_index = stream->index;
    const int written = av_interleaved_write_frame(run.format, run.packet);
    if (written < 0) return failure("av_interleaved_write_frame", written);
  }
}

}  // namespace

zembrik::Status sinkwriter_reference_test(std::uint32_t width, std::uint32_t height, std::ostream& out) {
  out << "=== 对照实验：SinkWriter 写 mp4（" << width << 'x' << height << "）===\n";
  if (auto length = convert::bgra_length(width, height); !length) return length.failure();
  av_log_set_level(AV_LOG_ERROR);
  SinkRun run;
  if (const int made = avformat_alloc_output_context2(&run.format, nullptr, "mp4", kReferenceFile); made < 0) {
    return failure("avformat_alloc_output_context2", made);
  }
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  AVStream* stream = avformat_new_stream(run.format, nullptr);
  run.encoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (stream == nullptr || run.encoder == nullptr) {
    out << "  AddStream 失败：" << (codec == nullptr ? "没有 H.264 编码器" : "无法分配流") << '\n';
    return zembrik::Error{"AddStream", zembrik::ErrorKind::unavailable};
  }
  run.encoder->width = static_cast<int>(width);
  run.encoder->height = static_cast<int>(height);
  run.encoder->time_base = kSinkTimeBase;
  run.encoder->framerate = AVRational{30, 1};
  run.encoder->sample_aspect_ratio = AVRational{1, 1};
  run.encoder->bit_rate = 4'000'000;
  run.encoder->pix_fmt = AV_PIX_FMT_NV12;
  run.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // MP4 keeps the parameter sets in its header
  if (const int opened = avcodec_open2(run.encoder, codec, nullptr); opened < 0) {
    out << "  AddStream 失败：" << av_text(opened) << '\n';
    return failure("avcodec_open2", opened);
  }
  if (const int copied = avcodec_parameters_from_context(stream->codecpar, run.encoder); copied < 0) {
    out << "  AddStream 失败：" << av_text(copied) << '\n';
    return failure("avcodec_parameters_from_context", copied);
  }
  stream->time_base = kSinkTimeBase;
  out << "  AddStream OK，stream index=" << stream->index << '\n';

  run.scaler = sws_getContext(static_cast<int>(width), static_cast<int>(height), AV_PIX_FMT_BGRA, static_cast<int>(width),
                              static_cast<int>(height), AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
  run.frame = av_frame_alloc();
  run.packet = av_packet_alloc();
  if (run.scaler == nullptr || run.frame == nullptr || run.packet == nullptr) {
    out << "  SetInputMediaType 失败：无法从 ARGB32 转换\n";
    return zembrik::Error{"SetInputMediaType", zembrik::ErrorKind::unavailable};
  }
  run.frame->format = AV_PIX_FMT_NV12;
  run.frame->width = static_cast<int>(width);
  run.frame->height = static_cast<int>(height);
  if (const int made = av_frame_get_buffer(run.frame, 0); made < 0) return failure("av_frame_get_buffer", made);
  out << "  SetInputMediaType(ARGB32) OK\n";

  if (const int opened = avio_open(&run.format->pb, kReferenceFile, AVIO_FLAG_WRITE); opened < 0) {
    return failure("avio_open", opened);
  }
  if (const int header = avformat_write_header(run.format, nullptr); header < 0) return failure("BeginWriting", header);
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t i = 0; i < 30; ++i) {
    const std::vector<std::uint8_t> picture = synthetic_argb_frame(width, height, i);
    const std::uint8_t* const sources[4] = {picture.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(width * 4), 0, 0, 0};
    if (const int writable = av_frame_make_writable(run.frame); writable < 0) return failure("av_frame_make_writable", writable);
    sws_scale(run.scaler, sources, strides, 0, static_cast<int>(height), run.frame->data, run.frame->linesize);
    run.frame->pts = i * kSinkPictureTime;
    const int sent = avcodec_send_frame(run.encoder, run.frame);
    zembrik::Status written = sent < 0 ? zembrik::Status(failure("avcodec_send_frame", sent)) : write_ready(run, stream);
    if (!written) out << "  第 " << i << " 帧 WriteSample 失败：" << written.error() << '\n';
  }
  if (const int sent = avcodec_send_frame(run.encoder, nullptr); sent < 0) return failure("Finalize", sent);
  if (auto rest = write_ready(run, stream); !rest) return rest;
  if (const int trailer = av_write_trailer(run.format); trailer < 0) return failure("Finalize", trailer);
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  out << "  成功：30 帧写入 _proto_ref.mp4，用时 " << support::duration_text(elapsed) << '\n';
  return {};
}

}  // namespace quenlo::enc
