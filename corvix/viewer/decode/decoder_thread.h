// The viewer's decoder thread "desk-decode": access units and picture sizes
// in from the session, NV12 pictures out to the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/result.h"
#include "decode/bounded_queue.h"
#include "decode/decode_stats.h"
#include "decode/decoder_messages.h"
#include "media/h264_decoder.h"

namespace corvix::viewer {

inline constexpr std::size_t kDecoderCommandCapacity = 32;
inline constexpr std::size_t kDecodedFrameCapacity = 8;

// The steps the thread publishes for the watchdog.
enum DecodeStep : std::uint32_t {
  kStepWaitCommand = 30,
  kStepBuild = 31,
  kStepResize = 32,
  kStepFeed = 33,
  kStepTakeOutput = 34,
  kStepHandOver = 35,
  kStepEnded = 36,
};

using DecoderCommandSender = QueueSender<DecoderCommand>;
using DecoderCommandReceiver = QueueReceiver<DecoderCommand>;
using DecodedFrameSender = QueueSender<DecodedFrame>;
using DecodedFrameReceiver = QueueReceiver<DecodedFrame>;

// Invoked after each picture the thread has queued; callable from any thread.
using FrameReadyNotifier = std::function<void()>;
// Stores the heartbeat and then the step in the words the watchdog reads.
using DecodeStepPublisher = std::function<void(std::uint32_t step)>;

struct DecoderLinks {
  std::shared_ptr<DecodeStats> stats = std::make_shared<DecodeStats>();
  FrameReadyNotifier frame_ready = [] {};
  DecodeStepPublisher publish_step = [](std::uint32_t) {};
  zembrik::media::DecoderOptions options;
};

struct DecoderEnds {
  DecoderCommandSender commands;
  DecodedFrameReceiver frames;
};

// Makes the two queues, logs their sizes and starts the detached thread. When
// the thread cannot start, both ends are returned all the same: sends on the
// command queue then fail and the frame queue is disconnected.
DecoderEnds start_decoder_thread(DecoderLinks links);

// Builds the decoder and serves commands until every command sender is gone.
zembrik::Status run_decoder(DecoderCommandReceiver commands, DecodedFrameSender frames, const DecoderLinks& links);

}  // namespace corvix::viewer
