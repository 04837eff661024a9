#include "present/presenter.h"

#include <cstdlib>
#include <string_view>

#include "base/log.h"
#include "decode/pts_order_probe.h"
#include "log_targets.h"
#include "present/gpu_device.h"
#include "present/sdl_surface.h"
#include "present/x11_surface.h"
#include "window/watchdog.h"

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;


std::uint64_t micros(std::chrono::steady_clock::duration d) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(d).count()));
}

// The surface the path asks for; on the automatic path SDL's renderer is
// given up for the window itself when it draws on the CPU anyway, and not
// tried at all on a machine without a GPU device.
zembrik::Result<std::unique_ptr<PictureSurface>> open_surface(unsigned long x11_window, PictureSurface::Size size,
                                                             bool vsync, PresentPath path) {
  if (path == PresentPath::x11) {
    auto direct = X11Surface::open(x11_window, size);
    if (!direct) return std::move(direct).failure();
    return std::unique_ptr<PictureSurface>(std::move(direct).value());
  }
  if (path == PresentPath::automatic && !has_gpu_device()) {
    if (auto direct = X11Surface::open(x11_window, size)) {
      log::info(kRenderTarget, "这台机器没有 GPU 设备（/dev/dri、/dev/nvidiactl）→ 不试 SDL 的 OpenGL，"
                               "libswscale 转换后直接送进 X11 窗口（" + direct.value()->name() + "）");
      return std::unique_ptr<PictureSurface>(std::move(direct).value());
    }
  }
  auto sdl = SdlSurface::open(x11_window, vsync);
  if (!sdl) return std::move(sdl).failure();
  const auto software = path == PresentPath::automatic ? sdl.value()->software_reason() : std::nullopt;
  if (!software) return std::unique_ptr<PictureSurface>(std::move(sdl).value());
  auto direct = X11Surface::open(x11_window, size);
  if (!direct) {
    log::warn(kRenderTarget, "SDL 渲染器 " + sdl.value()->name() + " 在 CPU 上画（" + *software +
                                 "），直接画进窗口也不行（" + direct.error() + "）→ 仍用它");
    return std::unique_ptr<PictureSurface>(std::move(sdl).value());
  }
  log::info(kRenderTarget, "SDL 渲染器 " + sdl.value()->name() + " 在 CPU 上画（" + *software +
                               "）→ 改为 libswscale 转换后直接送进 X11 窗口（" + direct.value()->name() + "）");
  return std::unique_ptr<PictureSurface>(std::move(direct).value());
}

}  // namespace

PresentPath present_path_from_environment() {
  const char* value = std::getenv("ZEMBRIK_VIEWER_RENDERER");
  const std::string_view path = value ? value : "";
  if (path == "sdl") return PresentPath::sdl;
  if (path == "x11") return PresentPath::x11;
  return PresentPath::automatic;
}

zembrik::Result<std::unique_ptr<Presenter>> Presenter::create(unsigned long x11_window, std::uint32_t width,
                                                              std::uint32_t height, RenderSwitches switches,
                                                              PresentPath path) {
  const bool vsync = switches.on(kSwitchSync1);
  auto surface = open_surface(x11_window, {width, height}, vsync, path);
  if (!surface) return std::move(surface).failure();
  auto presenter = std::unique_ptr<Presenter>(new Presenter(std::move(surface).value(), std::move(switches)));
  presenter->resize(width, height);
  log::info(kRenderTarget, "呈现参数：渲染器 " + presenter->renderer_name() + " ｜ 垂直同步 " +
                               (vsync ? "开（现场开关 _render_sync1.txt 在位）" : "关") +
                               " ｜ 节拍来源：16ms 定时器 + 解码线程的 kick");
  return presenter;
}

Presenter::Presenter(std::unique_ptr<PictureSurface> surface, RenderSwitches switches)
    : surface_(std::move(surface)), switches_(std::move(switches)) {}

PacingSwitches Presenter::pacing_switches() const {
  return {switches_.on(kSwitchBacklog8), switches_.on(kSwitchNoAgeDrop), switches_.on(kSwitchNoReorder),
          switches_.on(kSwitchNoLate)};
}

std::size_t Presenter::take_decoded_frames(DecodedFrameReceiver& queue) {
  while (auto frame = queue.try_receive()) {
    if (frame->picture && frame->picture->complete()) surface_->prepare(frame->picture);
    pacer_.accept(std::move(*frame));
  }
  return pacer_.waiting();
}

void Presenter::drop_pending_frames(DecodedFrameReceiver& queue) {
  pacer_.take(queue);
  pacer_.drop_all();
}

void Presenter::resize(std::uint32_t width, std::uint32_t height) {
  if (Size{width, height} == last_resize_) return;
  last_resize_ = {width, height};
  if (width == 0 || height == 0) return;
  const Size got = surface_->resize({width, height});
  if (got != Size{width, height})
    log::error(kRenderTarget, "渲染输出没跟上窗口：要 " + size_text(width, height) + "，实际 " +
                                  size_text(got.first, got.second));
  else
    log::info(kRenderTarget, "渲染输出已跟上 " + size_text(width, height));
}

std::string Presenter::draw(const DecodedFrame& frame) {
  StepMarker& marker = step_marker();
  marker.set_window_step(13);
  const Size output = surface_->output_size();
  if (output.first == 0 || output.second == 0)
    return "渲染输出尺寸为 0（" + size_text(output.first, output.second) + "）";
  marker.set_window_step(14);
  // The picture's own size; the frame's is the one the decoder was set up for.
  const auto& picture = *frame.picture;
  const std::pair<Size, Size> sizes{{picture.width, picture.height}, output};
  if (conversion_ != sizes) {
    if (++period_.rebuilds > 1)
      log::warn(kRenderTarget, "[VP 重建] 第 " + std::to_string(period_.rebuilds) + " 次：" +
                                   size_text(picture.width, picture.height) + " → " + size_text(output.first, output.second) +
                                   "（尺寸又变了 —— 若持续上涨说明帧尺寸在反复跳，每次都会清掉积压帧并重建底片）");
    log::info(kRenderTarget, "画面转换就绪（" + surface_->name() + "）：输入 " + size_text(picture.width, picture.height) +
                                 " → 输出 " + size_text(output.first, output.second));
    conversion_ = sizes;
  }
  marker.set_window_step(16);
  picture_rect_ = fit_picture_rect(picture.width, picture.height, output.first, output.second);
  return surface_->draw_picture(picture, picture_rect_);
}

void Presenter::present() {
  StepMarker& marker = step_marker();
  marker.set_window_step(11);
  const auto start = std::chrono::steady_clock::now();
  // A live switch: looked up at every present.
  surface_->present(switches_.on(kSwitchSync1));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  period_.longest_present_ms =
      std::max(period_.longest_present_ms, static_cast<std::uint32_t>(std::clamp<std::int64_t>(took.count(), 0, UINT32_MAX)));
}

void Presenter::draw_arrow(const RemoteCursor& cursor) {
  if (!arrow_ready_ || !cursor.should_draw()) return;
  step_marker().set_window_step(18);
  const auto [x, y] = cursor.arrow_pos();
  const auto [w, h] = cursor.arrow_size();
  surface_->draw_arrow(x, y, w, h);
}

bool Presenter::present_one(TimePoint now, const RemoteCursor* cursor) {
  const auto start = std::chrono::steady_clock::now();
  const auto account = [&](bool presented) {
    const auto end = std::chrono::steady_clock::now();
    const std::uint64_t us = micros(end - start);
    period_.render_us_total = us > UINT64_MAX - period_.render_us_total ? UINT64_MAX : period_.render_us_total + us;
    period_.render_us_max = std::max(period_.render_us_max, us);
    if (presented) {
      if (last_render_present_at_)
        period_.longest_gap_ms = std::max<std::uint64_t>(period_.longest_gap_ms, micros(end - *last_render_present_at_) / 1000);
      last_render_present_at_ = end;
    }
    return presented;
  };
  const PacingSwitches switches = pacing_switches();
  const auto frame = pacer_.choose(now, switches);
  if (!frame) return account(false);
  StepMarker& marker = step_marker();
  marker.set_render_status("帧 " + size_text(frame->width, frame->height) + " ｜ " + surface_->name() + " " +
                           (conversion_ ? size_text(conversion_->first.first, conversion_->first.second) + " → " +
                                              size_text(conversion_->second.first, conversion_->second.second)
                                        : std::string("还没建")) +
                           " ｜ 重建 " + std::to_string(period_.rebuilds) + " 次 ｜ pending " +
                           std::to_string(pacer_.waiting()) + " 帧");
  if (!frame->picture || !frame->picture->complete()) {
    log::error(kRenderTarget, "VP Blt 失败: 帧数据不完整（" + size_text(frame->width, frame->height) + "）");
    return account(false);
  }
  if (const std::string failure = draw(*frame); !failure.empty()) {
    log::error(kRenderTarget, "VP Blt 失败: " + failure);
    return account(false);
  }
  if (cursor) draw_arrow(*cursor);
  present();
  ++presents_;
  ++period_.presents;
  last_decoded_at_ = frame->decoded_at;
  if (frame->has_pts()) probe_pts_order("上屏", frame->pts);
  pacer_.presented(*frame, switches);
  return account(true);
}

bool Presenter::redraw_cursor_only(const RemoteCursor& cursor) {
  const bool draw = cursor.should_draw();
  if (draw && cursor.drawn_pos() == cursor.rounded_pos()) return false;
  if (!draw && !cursor.drawn_pos()) return false;
  if (switches_.on(kSwitchNoSnap) || !switches_.on(kSwitchSnap)) return false;
  step_marker().set_window_step(17);
  if (!surface_->redraw_picture()) return false;
  ++pastes_;
  log_paste_summary();
  draw_arrow(cursor);
  present();
  return true;
}

void Presenter::log_paste_summary() {
  if (pastes_ < 200 * paste_summaries_ + 30) return;
  ++paste_summaries_;
  // The last picture's own texture is the snapshot: it never holds an older picture.
  log::info(kRenderTarget, "[底片-汇总] 贴 " + std::to_string(pastes_) + " 次 ｜ 底片始终是最新的（贴 " +
                               std::to_string(pastes_) + " 次，零退回）");
}

bool Presenter::show_overlay(const TextPicture& picture) {
  if (picture.width == 0 || picture.height == 0) return false;
  if (!surface_->draw_text_picture(picture)) return false;
  surface_->present(switches_.on(kSwitchSync1));
  return true;
}

bool Presenter::make_arrow_texture(std::uint32_t shape_width, std::uint32_t shape_height) {
  const std::uint32_t width = std::max(shape_width, 1u);
  const std::uint32_t height = std::max(shape_height, 1u);
  if (width > kLargestArrowSide || height > kLargestArrowSide) {
    log::error(kCursorTarget, "创建光标纹理失败: 形状 " + size_text(shape_width, shape_height) + " 大于 " +
                                  size_text(kLargestArrowSide, kLargestArrowSide));
    return false;
  }
  if (!surface_->make_arrow({width, height})) return false;
  arrow_ready_ = true;
  return true;
}

void Presenter::upload_arrow(const CursorShape& shape, const std::vector<std::uint8_t>& premultiplied) {
  if (arrow_ready_) surface_->upload_arrow(shape.pixels, premultiplied);
}

PresenterPeriod Presenter::take_period() {
  const PacingPeriod pacing = pacer_.take_period();
  const Period own = std::exchange(period_, Period{});
  PresenterPeriod period;
  period.render_calls = pacing.render_calls;
  period.found_nothing = pacing.found_nothing;
  period.received = pacing.received;
  period.presents_ok = own.presents;
  period.backlog_drops = pacing.backlog_drops;
  period.render_us_total = own.render_us_total;
  period.render_us_max = own.render_us_max;
  period.longest_gap_ms = own.longest_gap_ms;
  period.age_drops = pacing.age_drops;
  period.oldest_head_age_ms = pacing.oldest_head_age_ms;
  period.longest_present_ms = own.longest_present_ms;
  period.longest_queue = pacing.longest_queue;
  period.rebuilds = own.rebuilds;
  return period;
}

std::optional<std::pair<Presenter::Size, Presenter::Size>> Presenter::conversion_sizes() const {
  return conversion_;
}

}  // namespace corvix::viewer
