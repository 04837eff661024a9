// The SDL path: SDL renders into the viewer's own X11 window; each decoded
// picture is uploaded into a streaming texture of its layout (NV12 or planar
// 4:2:0) and drawn letterboxed,
// the arrow with premultiplied blending on top. SDL takes a hardware renderer
// where the display offers one, else its software renderer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "present/picture_surface.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace corvix::viewer {

class SdlSurface final : public PictureSurface {
 public:
  static zembrik::Result<std::unique_ptr<SdlSurface>> open(unsigned long x11_window, bool vsync);
  ~SdlSurface() override;
  SdlSurface(const SdlSurface&) = delete;
  SdlSurface& operator=(const SdlSurface&) = delete;

  // Why this renderer draws on the CPU ("software", or OpenGL's own renderer
  // name such as "llvmpipe (LLVM 15.0.6, 256 bits)"); none for a GPU.
  std::optional<std::string> software_reason() const;

  std::string name() const override;
  Size resize(Size size) override;
  Size output_size() override;
  std::string draw_picture(const zembrik::media::YuvPicture& picture, const PictureRect& rect) override;
  bool redraw_picture() override;
  bool make_arrow(Size size) override;
  void upload_arrow(const std::vector<std::uint8_t>& straight, const std::vector<std::uint8_t>& premultiplied) override;
  void draw_arrow(double x, double y, double width, double height) override;
  bool draw_text_picture(const TextPicture& picture) override;
  void present(bool vsync) override;

 private:
  SdlSurface(SDL_Window* window, SDL_Renderer* renderer, bool vsync)
      : window_(window), renderer_(renderer), vsync_(vsync) {}

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  bool vsync_;
  SDL_Texture* texture_ = nullptr;
  Size texture_size_{0, 0};
  bool texture_planar_ = false;
  PictureRect picture_rect_;
  SDL_Texture* arrow_ = nullptr;
  Size arrow_size_{0, 0};
  bool arrow_premultiplied_ = false;
  SDL_Texture* overlay_ = nullptr;
  Size overlay_size_{0, 0};
};

}  // namespace corvix::viewer
