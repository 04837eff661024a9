#include "decode/decoder_thread.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log.h"
#include "decode/decode_log.h"
#include "decode/pts_order_probe.h"

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;
using zembrik::Error;
using zembrik::Status;

// One frame at 29.97 frames per second in 100 ns units: the time stamp step
// of the access units fed, process-wide and never reset.
constexpr std::uint64_t kFrameTicks = 333'666;
std::atomic<std::uint64_t> input_time{0};
// Limits the output failure's log line to the first three in the process.
std::atomic<std::uint64_t> output_failures{0};

std::string size_text(std::uint32_t width, std::uint32_t height) {
  return std::to_string(width) + "×" + std::to_string(height);
}

void log_first_picture(const zembrik::media::YuvPicture& picture) {
  const bool planar = picture.layout == zembrik::media::ChromaLayout::planar;
  log::info(kDecodeTarget, "首个解码画面：" + size_text(picture.width, picture.height) + " 格式=" +
                               (planar ? "YUV420P" : "NV12") + " 亮度行距=" + std::to_string(picture.strides[0]) +
                               "（系统内存，解码器的帧直接交给窗口线程）");
}

class DecoderLoop {
 public:
  DecoderLoop(zembrik::media::H264Decoder decoder, DecodedFrameSender frames, const DecoderLinks& links)
      : decoder_(std::move(decoder)), frames_(std::move(frames)), links_(links), stats_(*links.stats) {}

  void resize(const Resize& size) {
    if (size.width == width_ && size.height == height_ && !first_resize_pending_) return;
    first_resize_pending_ = false;
    links_.publish_step(kStepResize);
    if (Status rebuilt = rebuild(size); !rebuilt) {
      log::error(kDecodeTarget, "分辨率重建失败 (" + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                    "): " + rebuilt.error());
      stats_.swDecode.store(1);
      return;
    }
    width_ = size.width;
    height_ = size.height;
    log_ref_chain_broken(stats_);
  }

  void access_unit(AccessUnit unit) {
    if (stats_.chain_broken.load() != 0 && !unit.is_idr) {
      stats_.drop.fetch_add(1);
      return;
    }
    if (unit.is_idr) log_ref_chain_recovered(stats_);
    if (Status fed = decode_access_unit(unit); !fed) {
      log::error(kDecodeTarget, "解码失败（" + size_text(width_, height_) + "，IDR=" + (unit.is_idr ? "true" : "false") +
                                    "）: " + fed.error());
      log_ref_chain_broken(stats_);
    }
  }

 private:
  // libavcodec follows a new size from the parameter sets by itself; what is
  // left is to refuse a size beyond the budget and to start the new stream
  // clean, without pictures or references of the old size.
  Status rebuild(const Resize& size) {
    if (!zembrik::media::fits_budget(links_.options.budget, size.width, size.height)) {
      return Error{"picture too large for the decoder's budget", zembrik::ErrorKind::invalid_data};
    }
    decoder_.flush();
    return {};
  }

  Status decode_access_unit(const AccessUnit& unit) {
    links_.publish_step(kStepFeed);
    const auto pts = static_cast<std::int64_t>(input_time.fetch_add(kFrameTicks));
    if (Status sent = decoder_.send(unit.data, pts); !sent) return sent;
    drain_output();
    return {};
  }

  // Hands on every picture the decoder has ready; its problems end the drain
  // but never fail the feed.
  void drain_output() {
    for (;;) {
      links_.publish_step(kStepTakeOutput);
      auto next = decoder_.receive();
      if (!next) {
        if (output_failures.fetch_add(1) < 3) {
          log::error(kDecodeTarget, "取解码输出失败: " + next.error() + "（" + size_text(width_, height_) + "）");
        }
        return;
      }
      if (!next.value()) return;
      stats_.outs.fetch_add(1);
      zembrik::media::YuvPicture& picture = next.value()->picture;
      if (picture.pts >= 0) probe_pts_order("解码", picture.pts);
      if (next.value()->size_changed && stats_.outs.load() > 1) stats_.output_type_resets.fetch_add(1);
      if (!picture.complete()) {
        if (stats_.noTex.fetch_add(1) == 0)
          log::error(kDecodeTarget, "解码输出拿到了画面，但取不到完整的像素（" + size_text(picture.width, picture.height) +
                                        "）—— 这一帧被丢掉");
        continue;
      }
      if (stats_.frames.fetch_add(1) == 0) {
        log_first_picture(picture);
      }
      DecodedFrame frame;
      frame.decoded_at = std::chrono::steady_clock::now();
      frame.pts = picture.pts;
      frame.width = width_;
      frame.height = height_;
      frame.picture = std::make_shared<const zembrik::media::YuvPicture>(std::move(picture));
      frame.may_reorder = next.value()->may_reorder;
      links_.publish_step(kStepHandOver);
      if (!frames_.send(std::move(frame))) return;
      links_.frame_ready();
    }
  }

  zembrik::media::H264Decoder decoder_;
  DecodedFrameSender frames_;
  const DecoderLinks& links_;
  DecodeStats& stats_;
  std::uint32_t width_ = 1920;
  std::uint32_t height_ = 1080;
  bool first_resize_pending_ = true;
};

void decoder_thread_main(DecoderCommandReceiver commands, DecodedFrameSender frames, DecoderLinks links) {
  if (Status ended = run_decoder(std::move(commands), std::move(frames), links); !ended) {
    log::error(kDecodeTarget, "解码线程退出: " + ended.error());
  }
}

}  // namespace

Status run_decoder(DecoderCommandReceiver commands, DecodedFrameSender frames, const DecoderLinks& links) {
  links.publish_step(kStepBuild);
  auto decoder = zembrik::media::H264Decoder::open(links.options);
  if (!decoder) return Error{"H.264 解码器创建失败: " + decoder.error(), decoder.kind()};
  DecoderLoop loop(std::move(decoder).value(), std::move(frames), links);
  for (;;) {
    links.publish_step(kStepWaitCommand);
    std::optional<DecoderCommand> command = commands.receive();
    if (!command) break;
    if (auto* size = std::get_if<Resize>(&*command)) {
      loop.resize(*size);
    } else {
      loop.access_unit(std::move(std::get<AccessUnit>(*command)));
    }
  }
  links.publish_step(kStepEnded);
  return {};
}

DecoderEnds start_decoder_thread(DecoderLinks links) {
  auto [command_sender, command_receiver] = make_bounded_queue<DecoderCommand>(kDecoderCommandCapacity);
  auto [frame_sender, frame_receiver] = make_bounded_queue<DecodedFrame>(kDecodedFrameCapacity);
  log::info(kDecodeTarget, "[desk-view] 269 queue cmd=" + std::to_string(kDecoderCommandCapacity) +
                               " frame=" + std::to_string(kDecodedFrameCapacity) + " (was 8/2)");
  try {
    std::thread thread(decoder_thread_main, std::move(command_receiver), std::move(frame_sender), std::move(links));
    pthread_setname_np(thread.native_handle(), "desk-decode");
    thread.detach();
  } catch (const std::system_error&) {
    // The ends given to the thread are gone with it: the queues are closed.
  }
  return DecoderEnds{std::move(command_sender), std::move(frame_receiver)};
}

}  // namespace corvix::viewer
