#include "window/withheld_view.h"

#include <algorithm>

#include "base/log.h"
#include "log_targets.h"

namespace corvix::viewer {

namespace log = zembrik::log;

bool WithheldView::withhold(std::uint64_t window, std::uint32_t width, std::uint32_t height) {
  auto opened = platform::DesktopWindows::open();
  if (!opened) {
    log::warn(kWinTarget, "[desk-view] 等首帧时没法让出窗口（" + opened.error() + "）→ 直接显示等待页");
    return false;
  }
  windows_ = std::move(opened).value();
  window_ = window;
  const auto w = static_cast<std::int32_t>(std::clamp<std::uint32_t>(width, 1, 0xFFFF));
  const auto h = static_cast<std::int32_t>(std::clamp<std::uint32_t>(height, 1, 0xFFFF));
  windows_->set_cuts(window_, w, h, {{0, 0, w, h}});
  // A query on the same connection: the cut is done before anything maps the window.
  if (!windows_->has_cuts(window_)) {
    log::warn(kWinTarget, "[desk-view] 等首帧时让出窗口没生效 → 直接显示等待页");
    windows_.reset();
    return false;
  }
  log::info(kWinTarget, "[desk-view] 首帧之前窗口整块让出（宿主页面在下面说明在等什么）");
  return true;
}

bool WithheldView::reveal() {
  if (!windows_) return false;
  windows_->clear_cuts(window_);
  // A query on the same connection: the window is whole before anything draws into it.
  (void)windows_->has_cuts(window_);
  windows_.reset();
  log::info(kWinTarget, "[desk-view] 首帧到了 → 窗口整块露出");
  return true;
}

}  // namespace corvix::viewer
