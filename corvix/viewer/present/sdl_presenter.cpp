#include "present/sdl_presenter.h"

#include <SDL.h>

#include "base/log.h"
#include "decode/pts_order_probe.h"
#include "log_targets.h"
#include "window/watchdog.h"

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;

std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "×" + std::to_string(h); }

std::uint64_t micros(std::chrono::steady_clock::duration d) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(d).count()));
}

// A streaming BGRA texture of the given size in `texture`, remade when the
// size differs; false when it cannot be made (the old one stays).
bool ensure_bgra_texture(SDL_Renderer* renderer, SDL_Texture*& texture, std::pair<std::uint32_t, std::uint32_t>& size,
                         std::uint32_t width, std::uint32_t height, SDL_BlendMode blend) {
  if (texture && size == std::pair{width, height}) return true;
  SDL_Texture* made = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        static_cast<int>(width), static_cast<int>(height));
  if (!made) return false;
  SDL_SetTextureBlendMode(made, blend);
  if (texture) SDL_DestroyTexture(texture);
  texture = made;
  size = {width, height};
  return true;
}

// SDL's video subsystem, once per process; it never takes over signals.
zembrik::Status init_video() {
  static const std::string failure = [] {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? std::string() : std::string(SDL_GetError());
  }();
  if (!failure.empty()) return zembrik::Error{"SDL_InitSubSystem(VIDEO): " + failure, zembrik::ErrorKind::unavailable};
  return {};
}

// SDL's renderer for our window: a hardware one where the display offers it
// (the window then takes OpenGL), else the software renderer.
std::pair<SDL_Window*, SDL_Renderer*> open_renderer(unsigned long x11_window, Uint32 vsync, std::string& failure) {
  for (const bool hardware : {true, false}) {
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, hardware ? "1" : "0");
    SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(x11_window));
    if (!window) {
      failure = std::string("SDL_CreateWindowFrom: ") + SDL_GetError();
      continue;
    }
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, (hardware ? SDL_RENDERER_ACCELERATED : SDL_RENDERER_SOFTWARE) | vsync);
    if (renderer) return {window, renderer};
    failure = std::string("SDL_CreateRenderer: ") + SDL_GetError();
    if (hardware) log::info(kRenderTarget, "没有可用的硬件渲染器（" + failure + "）→ 用软件渲染器");
    SDL_DestroyWindow(window);
  }
  return {nullptr, nullptr};
}

}  // namespace

zembrik::Result<std::unique_ptr<SdlPresenter>> SdlPresenter::create(unsigned long x11_window, std::uint32_t width,
                                                                    std::uint32_t height, RenderSwitches switches) {
  if (auto ready = init_video(); !ready) return std::move(ready).failure();
  const Uint32 vsync = switches.on(kSwitchSync1) ? SDL_RENDERER_PRESENTVSYNC : 0;
  std::string failure;
  const auto [window, renderer] = open_renderer(x11_window, vsync, failure);
  if (!renderer) return zembrik::Error{failure};
  auto presenter = std::unique_ptr<SdlPresenter>(new SdlPresenter(window, renderer, std::move(switches)));
  presenter->vsync_ = vsync != 0;
  presenter->resize(width, height);
  log::info(kRenderTarget, "呈现参数：渲染器 " + presenter->renderer_name() + " ｜ 垂直同步 " +
                               (vsync ? "开（现场开关 _render_sync1.txt 在位）" : "关") +
                               " ｜ 节拍来源：16ms 定时器 + 解码线程的 kick");
  return presenter;
}

SdlPresenter::SdlPresenter(SDL_Window* window, SDL_Renderer* renderer, RenderSwitches switches)
    : window_(window), renderer_(renderer), switches_(std::move(switches)) {}

SdlPresenter::~SdlPresenter() {
  for (SDL_Texture* texture : {texture_, arrow_, overlay_})
    if (texture) SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
}

std::string SdlPresenter::renderer_name() const {
  SDL_RendererInfo info{};
  return SDL_GetRendererInfo(renderer_, &info) == 0 && info.name ? info.name : "unknown";
}

PacingSwitches SdlPresenter::pacing_switches() const {
  return {switches_.on(kSwitchBacklog8), switches_.on(kSwitchNoAgeDrop), switches_.on(kSwitchNoReorder),
          switches_.on(kSwitchNoLate)};
}

std::size_t SdlPresenter::take_decoded_frames(DecodedFrameReceiver& queue) { return pacer_.take(queue); }

void SdlPresenter::drop_pending_frames(DecodedFrameReceiver& queue) {
  pacer_.take(queue);
  pacer_.drop_all();
}

void SdlPresenter::resize(std::uint32_t width, std::uint32_t height) {
  if (std::pair{width, height} == last_resize_) return;
  last_resize_ = {width, height};
  if (width == 0 || height == 0) return;
  // SDL learns a foreign window's size only from us; its surface follows.
  SDL_SetWindowSize(window_, static_cast<int>(width), static_cast<int>(height));
  int w = 0;
  int h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  if (w != static_cast<int>(width) || h != static_cast<int>(height))
    log::error(kRenderTarget, "渲染输出没跟上窗口：要 " + size_text(width, height) + "，实际 " +
                                  size_text(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)));
  else
    log::info(kRenderTarget, "渲染输出已跟上 " + size_text(width, height));
}

std::string SdlPresenter::draw(const DecodedFrame& frame) {
  StepMarker& marker = step_marker();
  int out_w = 0;
  int out_h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &out_w, &out_h) != 0 || out_w <= 0 || out_h <= 0)
    return "渲染输出尺寸为 0（" + std::to_string(out_w) + "×" + std::to_string(out_h) + "）";
  const auto output_w = static_cast<std::uint32_t>(out_w);
  const auto output_h = static_cast<std::uint32_t>(out_h);
  marker.set_window_step(13);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  marker.set_window_step(14);
  // The picture's own size; the frame's is the one the decoder was set up for.
  const auto& picture = *frame.picture;
  output_size_ = {output_w, output_h};
  if (!texture_ || texture_size_ != std::pair{picture.width, picture.height}) {
    if (++period_.rebuilds > 1)
      log::warn(kRenderTarget, "[VP 重建] 第 " + std::to_string(period_.rebuilds) + " 次：" +
                                   size_text(picture.width, picture.height) + " → " + size_text(output_w, output_h) +
                                   "（尺寸又变了 —— 若持续上涨说明帧尺寸在反复跳，每次都会清掉积压帧并重建底片）");
    SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_NV12, SDL_TEXTUREACCESS_STREAMING,
                                             static_cast<int>(picture.width), static_cast<int>(picture.height));
    if (!texture) return "SDL_CreateTexture(NV12 " + size_text(picture.width, picture.height) + "): " + SDL_GetError();
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = texture;
    texture_size_ = {picture.width, picture.height};
    log::info(kRenderTarget, "NV12 纹理就绪：输入 " + size_text(picture.width, picture.height) + " → 输出 " +
                                 size_text(output_w, output_h));
  }
  marker.set_window_step(15);
  if (SDL_UpdateNVTexture(texture_, nullptr, picture.luma(), static_cast<int>(picture.width), picture.chroma(),
                          static_cast<int>(picture.chroma_stride())) != 0)
    return std::string("SDL_UpdateNVTexture: ") + SDL_GetError();
  marker.set_window_step(16);
  picture_rect_ = fit_picture_rect(picture.width, picture.height, output_w, output_h);
  const SDL_Rect target{picture_rect_.left, picture_rect_.top, picture_rect_.width, picture_rect_.height};
  if (SDL_RenderCopy(renderer_, texture_, nullptr, &target) != 0)
    return std::string("SDL_RenderCopy: ") + SDL_GetError();
  return {};
}

void SdlPresenter::present() {
  StepMarker& marker = step_marker();
  // A live switch: looked up at every present.
  if (const bool sync = switches_.on(kSwitchSync1); sync != vsync_) {
    if (SDL_RenderSetVSync(renderer_, sync ? 1 : 0) == 0) vsync_ = sync;
  }
  marker.set_window_step(11);
  const auto start = std::chrono::steady_clock::now();
  SDL_RenderPresent(renderer_);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  period_.longest_present_ms =
      std::max(period_.longest_present_ms, static_cast<std::uint32_t>(std::clamp<std::int64_t>(took.count(), 0, UINT32_MAX)));
}

void SdlPresenter::draw_arrow(const RemoteCursor& cursor) {
  if (!arrow_ || !cursor.should_draw()) return;
  step_marker().set_window_step(18);
  const auto [x, y] = cursor.arrow_pos();
  const auto [w, h] = cursor.arrow_size();
  const SDL_FRect target{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
  SDL_RenderCopyF(renderer_, arrow_, nullptr, &target);
}

bool SdlPresenter::present_one(TimePoint now, const RemoteCursor* cursor) {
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
  marker.set_render_status("帧 " + size_text(frame->width, frame->height) + " ｜ 纹理 " +
                           (texture_ ? size_text(texture_size_.first, texture_size_.second) + " → " +
                                           size_text(output_size_.first, output_size_.second)
                                     : std::string("还没建")) +
                           " ｜ 重建 " + std::to_string(period_.rebuilds) + " 次 ｜ pending " +
                           std::to_string(pacer_.waiting()) + " 帧");
  if (!frame->picture || frame->picture->bytes.size() <
                             zembrik::media::nv12_length(frame->picture->width, frame->picture->height)) {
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

bool SdlPresenter::redraw_cursor_only(const RemoteCursor& cursor) {
  const bool draw = cursor.should_draw();
  if (draw && cursor.drawn_pos() == cursor.rounded_pos()) return false;
  if (!draw && !cursor.drawn_pos()) return false;
  if (switches_.on(kSwitchNoSnap) || !switches_.on(kSwitchSnap)) return false;
  if (!texture_) return false;
  StepMarker& marker = step_marker();
  marker.set_window_step(17);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect target{picture_rect_.left, picture_rect_.top, picture_rect_.width, picture_rect_.height};
  if (SDL_RenderCopy(renderer_, texture_, nullptr, &target) != 0) {
    log::error(kRenderTarget, std::string("重画光标贴不上底片: ") + SDL_GetError());
    return false;
  }
  ++pastes_;
  log_paste_summary();
  draw_arrow(cursor);
  present();
  return true;
}

void SdlPresenter::log_paste_summary() {
  if (pastes_ < 200 * paste_summaries_ + 30) return;
  ++paste_summaries_;
  // The last picture's own texture is the snapshot: it never holds an older picture.
  log::info(kRenderTarget, "[底片-汇总] 贴 " + std::to_string(pastes_) + " 次 ｜ 底片始终是最新的（贴 " +
                               std::to_string(pastes_) + " 次，零退回）");
}

bool SdlPresenter::show_overlay(const TextPicture& picture) {
  if (picture.width == 0 || picture.height == 0) return false;
  if (!ensure_bgra_texture(renderer_, overlay_, overlay_size_, picture.width, picture.height, SDL_BLENDMODE_NONE)) {
    log::error(kRenderTarget, "等待画面的纹理 " + size_text(picture.width, picture.height) + " 建不出来: " + SDL_GetError());
    return false;
  }
  if (SDL_UpdateTexture(overlay_, nullptr, picture.pixels.data(), static_cast<int>(picture.stride)) != 0) return false;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, overlay_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  return true;
}

bool SdlPresenter::make_arrow_texture(std::uint32_t shape_width, std::uint32_t shape_height) {
  const std::uint32_t width = std::max(shape_width, 1u);
  const std::uint32_t height = std::max(shape_height, 1u);
  if (width > kLargestArrowSide || height > kLargestArrowSide) {
    log::error(kCursorTarget, "创建光标纹理失败: 形状 " + size_text(shape_width, shape_height) + " 大于 " +
                                  size_text(kLargestArrowSide, kLargestArrowSide));
    return false;
  }
  const bool fresh = !arrow_ || arrow_size_ != std::pair{width, height};
  if (!ensure_bgra_texture(renderer_, arrow_, arrow_size_, width, height, SDL_BLENDMODE_BLEND)) {
    log::error(kCursorTarget, std::string("创建光标纹理失败: SDL_CreateTexture(cursor): ") + SDL_GetError());
    return false;
  }
  // Premultiplied alpha: source + destination × (1 − source alpha). Renderers
  // without custom blending take the straight pixels with ordinary blending,
  // which gives the same picture.
  if (fresh) {
    const SDL_BlendMode premultiplied =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
                                   SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    arrow_premultiplied_ = SDL_SetTextureBlendMode(arrow_, premultiplied) == 0;
    if (!arrow_premultiplied_) SDL_SetTextureBlendMode(arrow_, SDL_BLENDMODE_BLEND);
  }
  return true;
}

void SdlPresenter::upload_arrow(const CursorShape& shape, const std::vector<std::uint8_t>& premultiplied) {
  if (!arrow_) return;
  const auto& pixels = arrow_premultiplied_ ? premultiplied : shape.pixels;
  const std::size_t needed = static_cast<std::size_t>(arrow_size_.first) * arrow_size_.second * 4;
  if (pixels.size() < needed) return;
  SDL_UpdateTexture(arrow_, nullptr, pixels.data(), static_cast<int>(arrow_size_.first * 4));
}

PresenterPeriod SdlPresenter::take_period() {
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

std::optional<std::pair<SdlPresenter::Size, SdlPresenter::Size>> SdlPresenter::conversion_sizes() const {
  if (!texture_ || !output_size_.first) return std::nullopt;
  return std::pair{texture_size_, output_size_};
}

}  // namespace corvix::viewer
