// The viewer's one native window: an X11 window, a child of the main window's
// desk tab or top-level, with its event loop, timers and messages. Runs on the
// thread that calls it and returns when the window is gone.
//
// Other processes talk to it with ClientMessage events of the type
// "ZEMBRIK_VIEWER_MESSAGE" (format 32): l[0] is the message, l[1] its value.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.h"
#include "decode/decode_stats.h"
#include "decode/decoder_thread.h"
#include "viewer_stats.h"
#include "window/input_queue.h"
#include "window/pump_signal.h"
#include "window/viewer_events.h"

namespace corvix::viewer {

inline constexpr const char* kWindowClass = "ZembrikDeskViewW";
inline constexpr const char* kFirstPresentProperty = "ZembrikDeskFirstPresent";
inline constexpr const char* kMessageType = "ZEMBRIK_VIEWER_MESSAGE";

enum ViewerMessage : std::uint32_t {
  kMessagePump = 0x8001,            // run one tick now
  kMessageFullscreen = 0x8002,      // the main window entered (nonzero) or left (0) fullscreen
  kMessageExitFullscreen = 0x8003,  // to the parent: Esc while the main window is fullscreen
  kMessagePhoneAction = 0x8004,     // a phone-bar action 1..6, for the agent
};

struct ViewerWindowOptions {
  bool embedded = false;
  std::uint64_t parent = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string title;
  std::int32_t default_width = 1280;
  std::int32_t default_height = 800;
};

// What the window shares with the rest of the viewer.
struct ViewerWindowLinks {
  std::shared_ptr<ViewerStats> stats;
  std::shared_ptr<InputQueue> input;
  std::shared_ptr<std::atomic<std::uint16_t>> preset;
  // (client width << 16) | client height.
  std::shared_ptr<std::atomic<std::uint32_t>> size_cell;
  std::shared_ptr<DecodeStats> decode_stats;
  DecodedFrameReceiver frames;
  std::shared_ptr<PumpSignal> pump;
  std::filesystem::path switch_folder;
  // The session's notices, remote size and pointer; polled every tick. The
  // session sends through a `ViewerEventLink` made of this queue and `pump`.
  std::shared_ptr<ViewerEventQueue> events = std::make_shared<ViewerEventQueue>();
};

zembrik::Status run_viewer_window(const ViewerWindowOptions& options, ViewerWindowLinks links);

}  // namespace corvix::viewer
