#include "present/sdl_surface.h"

#include <SDL.h>

#include <array>
#include <string_view>

#include "base/log.h"
#include "log_targets.h"

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;

// glGetString(GL_RENDERER), in OpenGL and OpenGL ES alike.
constexpr unsigned kGlRenderer = 0x1F01;
using GlGetString = const unsigned char* (*)(unsigned);

// OpenGL drivers that draw on the CPU name themselves so.
constexpr std::array<std::string_view, 4> kSoftwareGl = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"};

// A streaming BGRA texture of the given size in `texture`, remade when the
// size differs; false when it cannot be made (the old one stays).
bool ensure_bgra_texture(SDL_Renderer* renderer, SDL_Texture*& texture, PictureSurface::Size& size, std::uint32_t width,
                         std::uint32_t height, SDL_BlendMode blend) {
  if (texture && size == PictureSurface::Size{width, height}) return true;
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


}  // namespace

zembrik::Result<std::unique_ptr<SdlSurface>> SdlSurface::open(unsigned long x11_window, bool vsync) {
  if (auto ready = init_video(); !ready) return std::move(ready).failure();
  const Uint32 vsync_flag = vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  std::string failure;
  // A hardware renderer where the display offers it (the window then takes
  // OpenGL), else the software renderer.
  for (const bool hardware : {true, false}) {
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, hardware ? "1" : "0");
    SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(x11_window));
    if (!window) {
      failure = std::string("SDL_CreateWindowFrom: ") + SDL_GetError();
      continue;
    }
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, (hardware ? SDL_RENDERER_ACCELERATED : SDL_RENDERER_SOFTWARE) | vsync_flag);
    if (renderer) return std::unique_ptr<SdlSurface>(new SdlSurface(window, renderer, vsync));
    failure = std::string("SDL_CreateRenderer: ") + SDL_GetError();
    if (hardware) log::info(kRenderTarget, "没有可用的硬件渲染器（" + failure + "）→ 用软件渲染器");
    SDL_DestroyWindow(window);
  }
  return zembrik::Error{failure};
}

SdlSurface::~SdlSurface() {
  for (SDL_Texture* texture : {texture_, arrow_, overlay_})
    if (texture) SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer_);
  // A window made from ours leaves the X11 window standing.
  SDL_DestroyWindow(window_);
}

std::string SdlSurface::name() const {
  SDL_RendererInfo info{};
  return SDL_GetRendererInfo(renderer_, &info) == 0 && info.name ? info.name : "unknown";
}

std::optional<std::string> SdlSurface::software_reason() const {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) != 0) return std::nullopt;
  if (info.flags & SDL_RENDERER_SOFTWARE) return std::string("software");
  const std::string_view renderer_name = info.name ? info.name : "";
  if (!renderer_name.starts_with("opengl") || !SDL_GL_GetCurrentContext()) return std::nullopt;
  // The renderer's context is the current one on this thread.
  const auto get_string = reinterpret_cast<GlGetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* gl_name = get_string ? get_string(kGlRenderer) : nullptr;
  if (!gl_name) return std::nullopt;
  const std::string text(reinterpret_cast<const char*>(gl_name));
  for (const std::string_view software : kSoftwareGl)
    if (text.find(software) != std::string::npos) return text;
  return std::nullopt;
}

PictureSurface::Size SdlSurface::resize(Size size) {
  // SDL learns a foreign window's size only from us; its surface follows.
  if (size.first && size.second) SDL_SetWindowSize(window_, static_cast<int>(size.first), static_cast<int>(size.second));
  return output_size();
}

PictureSurface::Size SdlSurface::output_size() {
  int w = 0;
  int h = 0;
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return {0, 0};
  return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::string SdlSurface::draw_picture(const zembrik::media::YuvPicture& picture, const PictureRect& rect) {
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const bool planar = picture.layout == zembrik::media::ChromaLayout::planar;
  if (!texture_ || texture_size_ != Size{picture.width, picture.height} || texture_planar_ != planar) {
    SDL_Texture* texture =
        SDL_CreateTexture(renderer_, planar ? SDL_PIXELFORMAT_IYUV : SDL_PIXELFORMAT_NV12, SDL_TEXTUREACCESS_STREAMING,
                          static_cast<int>(picture.width), static_cast<int>(picture.height));
    if (!texture)
      return std::string("SDL_CreateTexture(") + (planar ? "IYUV " : "NV12 ") + size_text(picture.width, picture.height) +
             "): " + SDL_GetError();
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = texture;
    texture_size_ = {picture.width, picture.height};
    texture_planar_ = planar;
  }
  const auto& plane = picture.planes;
  const auto stride = [&](int p) { return static_cast<int>(picture.strides[p]); };
  if (planar) {
    if (SDL_UpdateYUVTexture(texture_, nullptr, plane[0], stride(0), plane[1], stride(1), plane[2], stride(2)) != 0)
      return std::string("SDL_UpdateYUVTexture: ") + SDL_GetError();
  } else if (SDL_UpdateNVTexture(texture_, nullptr, plane[0], stride(0), plane[1], stride(1)) != 0) {
    return std::string("SDL_UpdateNVTexture: ") + SDL_GetError();
  }
  picture_rect_ = rect;
  const SDL_Rect target{rect.left, rect.top, rect.width, rect.height};
  if (SDL_RenderCopy(renderer_, texture_, nullptr, &target) != 0) return std::string("SDL_RenderCopy: ") + SDL_GetError();
  return {};
}

bool SdlSurface::redraw_picture() {
  // The last picture's own texture is the snapshot.
  if (!texture_) return false;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect target{picture_rect_.left, picture_rect_.top, picture_rect_.width, picture_rect_.height};
  if (SDL_RenderCopy(renderer_, texture_, nullptr, &target) != 0) {
    log::error(kRenderTarget, std::string("重画光标贴不上底片: ") + SDL_GetError());
    return false;
  }
  return true;
}

bool SdlSurface::make_arrow(Size size) {
  const bool fresh = !arrow_ || arrow_size_ != size;
  if (!ensure_bgra_texture(renderer_, arrow_, arrow_size_, size.first, size.second, SDL_BLENDMODE_BLEND)) {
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

void SdlSurface::upload_arrow(const std::vector<std::uint8_t>& straight, const std::vector<std::uint8_t>& premultiplied) {
  if (!arrow_) return;
  const auto& pixels = arrow_premultiplied_ ? premultiplied : straight;
  const std::size_t needed = std::size_t{arrow_size_.first} * arrow_size_.second * 4;
  if (pixels.size() < needed) return;
  SDL_UpdateTexture(arrow_, nullptr, pixels.data(), static_cast<int>(arrow_size_.first * 4));
}

void SdlSurface::draw_arrow(double x, double y, double width, double height) {
  if (!arrow_) return;
  const SDL_FRect target{static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                         static_cast<float>(height)};
  SDL_RenderCopyF(renderer_, arrow_, nullptr, &target);
}

bool SdlSurface::draw_text_picture(const TextPicture& picture) {
  if (!ensure_bgra_texture(renderer_, overlay_, overlay_size_, picture.width, picture.height, SDL_BLENDMODE_NONE)) {
    log::error(kRenderTarget, "等待画面的纹理 " + size_text(picture.width, picture.height) + " 建不出来: " + SDL_GetError());
    return false;
  }
  if (SDL_UpdateTexture(overlay_, nullptr, picture.pixels.data(), static_cast<int>(picture.stride)) != 0) return false;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, overlay_, nullptr, nullptr);
  return true;
}

void SdlSurface::present(bool vsync) {
  if (vsync != vsync_ && SDL_RenderSetVSync(renderer_, vsync ? 1 : 0) == 0) vsync_ = vsync;
  SDL_RenderPresent(renderer_);
}

}  // namespace corvix::viewer
