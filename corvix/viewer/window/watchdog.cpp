#include "window/watchdog.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include "base/log.h"
#include "log_targets.h"

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;

constexpr std::chrono::milliseconds kWatchPeriod{250};
constexpr std::uint64_t kPumpTimerMs = 16;

std::string seconds_text(std::uint64_t ms) { return fixed(static_cast<double>(ms) / 1000.0, 1); }

struct DecodeStep {
  std::uint32_t step;
  const char* name;
  const char* hint;
};

constexpr std::array<DecodeStep, 7> kDecodeSteps{{
    {30, "等解码命令（正常）", "（它手上没活，安静等着，是正常的）"},
    {31, "建解码器（libavcodec h264 / 打开解码上下文）", ""},
    {32, "分辨率变化 → 重建输出类型", ""},
    {33, "喂数据给解码器（avcodec_send_packet）", "—— 它在 libavcodec 里用 CPU 解码，和窗口线程没有共用的锁"},
    {34, "取解码输出（avcodec_receive_frame，CPU 解码）", "—— 它在 libavcodec 里用 CPU 解码，和窗口线程没有共用的锁"},
    {35, "把帧交给窗口线程（通道满就堵在这）", "—— 它在等窗口线程收帧（通道背压），跟解码本身没关系"},
    {36, "已退出", "（线程已经退出了，别再等它）"},
}};

const DecodeStep* find_decode_step(std::uint32_t step) {
  for (const auto& entry : kDecodeSteps)
    if (entry.step == step) return &entry;
  return nullptr;
}

}  // namespace

std::uint64_t StepMarker::now_ms() {
  static const auto anchor = std::chrono::steady_clock::now();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - anchor).count());
}

void StepMarker::set_window_step_at(std::uint32_t step, std::uint64_t now) {
  const std::uint64_t previous_since = window_since_.exchange(now);
  const std::uint32_t previous = window_step_.exchange(step);
  if (previous < kWindowSteps) {
    const std::uint64_t took = now > previous_since ? now - previous_since : 0;
    durations_[previous].store(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(took, std::numeric_limits<std::uint32_t>::max())));
  }
}

void StepMarker::publish_decode_step_at(std::uint32_t step, std::uint64_t now) {
  decode_since_.store(now);
  decode_step_.store(step);
}

void StepMarker::set_render_status(std::string text) {
  std::lock_guard lock(status_mutex_);
  render_status_ = std::move(text);
}

std::optional<std::string> StepMarker::try_render_status() {
  std::unique_lock lock(status_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return render_status_;
}

void StepMarker::set_device(std::string description) {
  std::lock_guard lock(device_mutex_);
  device_ = std::move(description);
}

std::optional<std::string> StepMarker::device() {
  std::lock_guard lock(device_mutex_);
  return device_;
}

StepMarker& step_marker() {
  static StepMarker marker;
  return marker;
}

std::string window_step_name(std::uint32_t step) {
  static constexpr std::array<const char*, kWindowSteps> kNames{
      "拍与拍之间（在 GetMessageW 里等消息，这是正常的）",
      "刚进这一拍",
      "抽事件队列",
      "刷标题栏",
      "窗口不可见的处理（抽干解码通道）",
      "从解码通道收帧",
      "呈现整帧（NV12 上屏 + 画箭头）",
      "只重画光标",
      "对账指针归谁画",
      "周期读数",
      "等 DWM 帧延迟对象（有上限 32ms）",
      "提交 Present",
      "取交换链背缓冲",
      "擦背缓冲",
      "建/重建 NV12 纹理（分辨率一变就要重建）",
      "上传 NV12 平面（SDL_UpdateNVTexture）",
      "SDL_RenderCopy（NV12 → RGB，按比例缩放）",
      "拷底片（给只重画光标用）",
      "画远端光标箭头",
      "擦窗口无效区域（WM_PAINT）",
  };
  return step < kWindowSteps ? kNames[step] : "未知步骤";
}

std::string decode_step_name(std::uint32_t step) {
  const DecodeStep* entry = find_decode_step(step);
  return entry ? entry->name : "未知步骤";
}

std::string WatchdogObserver::window_scene_text() {
  const auto text = marker_.try_render_status();
  if (!text) return "（现场正被窗口线程拿着 —— 多半就卡在写它的地方）";
  return text->empty() ? "（还没写过现场）" : *text;
}

std::string WatchdogObserver::device_state_text() {
  const auto device = marker_.device();
  if (!device) return "还没建";
  return "正常（" + *device + "；卡的是 CPU 侧的等待）";
}

std::string WatchdogObserver::decode_thread_text(std::uint64_t now) {
  const std::uint64_t since = marker_.decode_step_since_ms();
  const std::uint32_t step = marker_.decode_step();
  if (since == 0) {
    decoder_ = {true, step, 0};
    return "还没起（解码线程尚未创建）";
  }
  if (decoder_.set && decoder_.step == step && decoder_.since == since) {
    const DecodeStep* entry = find_decode_step(step);
    return "卡在第 " + std::to_string(step) + " 步「" + decode_step_name(step) + "」已 " +
           seconds_text(now > since ? now - since : 0) + "s" + (entry ? entry->hint : "");
  }
  decoder_ = {true, step, since};
  return "还在动（第 " + std::to_string(step) + " 步「" + decode_step_name(step) + "」）";
}

void WatchdogObserver::pass(std::uint64_t now) {
  const std::uint64_t step_since = marker_.window_step_since_ms();
  const std::uint64_t since = now > step_since ? now - step_since : 0;
  const std::uint32_t step = marker_.window_step();
  if (step != 0) {
    if (!stuck_since_) {
      if (since < kStuckAfterMs) return;
      stuck_since_ = now;
    } else if (last_report_ && now - *last_report_ < kRepeatMs) {
      return;
    }
    last_report_ = now;
    const std::string decoder = decode_thread_text(now);
    if (log::enabled(log::Level::error, kWinTarget))
      log::error(kWinTarget, "[看门狗] 窗口线程卡在第 " + std::to_string(step) + " 步「" + window_step_name(step) +
                                 "」，已 " + seconds_text(since) +
                                 "s 没走完这一拍 —— 这一步不返回，消息泵就再也不动（键鼠、重绘、任务栏全无应答），"
                                 "Windows 会给标题栏盖上「(未响应)」。卡住时长 " +
                                 seconds_text(now - *stuck_since_) + "s ｜ 这一步上一拍耗时 " +
                                 std::to_string(marker_.step_duration(step)) + "ms ｜ 现场：" + window_scene_text() +
                                 " ｜ 设备：" + device_state_text() + " ｜ 解码线程：" + decoder);
    return;
  }
  if (stuck_since_) {
    if (log::enabled(log::Level::info, kWinTarget))
      log::info(kWinTarget, "[看门狗] 窗口线程已恢复 —— 上一拍卡了 " + seconds_text(now - *stuck_since_) + "s");
    last_report_.reset();
    stuck_since_.reset();
  }
  if (since < kQuietAfterMs) {
    quiet_warned_ = false;
  } else if (!quiet_warned_) {
    quiet_warned_ = true;
    if (log::enabled(log::Level::warn, kWinTarget))
      log::warn(kWinTarget, "[看门狗] 消息泵已经 " + seconds_text(since) +
                                "s 没被叫醒 —— 唤醒来源是解码线程的 kick、鼠标移动、以及 " +
                                std::to_string(kPumpTimerMs) + "ms 的兜底定时器，三个都不来就是画面停住");
  }
}

void run_window_watchdog(StepMarker& marker) {
  WatchdogObserver observer(marker);
  while (marker.window_alive.load()) {
    std::this_thread::sleep_for(kWatchPeriod);
    if (!marker.window_alive.load()) return;
    observer.pass(StepMarker::now_ms());
  }
}

}  // namespace corvix::viewer
