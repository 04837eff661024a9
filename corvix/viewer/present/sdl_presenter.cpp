#include "present/sdl_presenter.h"

#include <SDL.h>

#include "base/log.h"
#include "log_targets.h"
#include "window/watchdog.h"

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;

std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "×" + std::to_string(h); }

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
  presenter->resize(width, height);
  log::info(kRenderTarget, "呈现参数：渲染器 " + presenter->renderer_name() + " ｜ 垂直同步 " +
                               (vsync ? "开（现场开关 _render_sync1.txt 在位）" : "关") +
                               " ｜ 节拍来源：16ms 定时器 + 解码线程的 kick");
  return presenter;
}

SdlPresenter::SdlPresenter(SDL_Window* window, SDL_Renderer* renderer, RenderSwitches switches)
    : window_(window), renderer_(renderer), switches_(std::move(switches)) {}

SdlPresenter::~SdlPresenter() {
  if (texture_) SDL_DestroyTexture(texture_);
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
  if (!texture_ || texture_size_ != std::pair{picture.width, picture.height}) {
    ++rebuilds_;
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

bool SdlPresenter::present_one(TimePoint now) {
  const PacingSwitches switches = pacing_switches();
  const auto frame = pacer_.choose(now, switches);
  if (!frame) return false;
  StepMarker& marker = step_marker();
  marker.set_render_status("帧 " + size_text(frame->width, frame->height) + " ｜ 纹理 " +
                           (texture_ ? size_text(texture_size_.first, texture_size_.second) : std::string("还没建")) +
                           " ｜ 重建 " + std::to_string(rebuilds_) + " 次 ｜ pending " +
                           std::to_string(pacer_.waiting()) + " 帧");
  if (!frame->picture || frame->picture->bytes.size() <
                             zembrik::media::nv12_length(frame->picture->width, frame->picture->height)) {
    log::error(kRenderTarget, "上屏失败: 帧数据不完整（" + size_text(frame->width, frame->height) + "）");
    return false;
  }
  if (const std::string failure = draw(*frame); !failure.empty()) {
    log::error(kRenderTarget, "上屏失败: " + failure);
    return false;
  }
  marker.set_window_step(11);
  SDL_RenderPresent(renderer_);
  ++presents_;
  last_decoded_at_ = frame->decoded_at;
  pacer_.presented(*frame, switches);
  return true;
}

}  // namespace corvix::viewer
