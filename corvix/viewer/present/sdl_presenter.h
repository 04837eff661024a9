// The presenter: SDL renders into the viewer's own X11 window; each decoded
// NV12 picture is uploaded into a streaming texture and drawn letterboxed
// (scaled to fit, black bars around). SDL takes a hardware renderer where the
// display has one and its software renderer otherwise. Window thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/result.h"
#include "present/frame_pacer.h"
#include "present/render_switches.h"
#include "window/picture_fit.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace corvix::viewer {

class SdlPresenter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  static zembrik::Result<std::unique_ptr<SdlPresenter>> create(unsigned long x11_window, std::uint32_t width,
                                                                std::uint32_t height, RenderSwitches switches);
  ~SdlPresenter();
  SdlPresenter(const SdlPresenter&) = delete;
  SdlPresenter& operator=(const SdlPresenter&) = delete;

  // Moves the decoder's finished pictures in; the number waiting.
  std::size_t take_decoded_frames(DecodedFrameReceiver& queue);
  // The same, then drops every waiting picture.
  void drop_pending_frames(DecodedFrameReceiver& queue);
  // Chooses one picture, draws it and presents it; true when it reached the screen.
  bool present_one(TimePoint now);
  // Follows a new client size.
  void resize(std::uint32_t width, std::uint32_t height);

  // "software", "opengl", ...
  std::string renderer_name() const;
  std::size_t waiting() const { return pacer_.waiting(); }
  FramePacer& pacer() { return pacer_; }
  // Where the last picture was drawn in the client area.
  const PictureRect& picture_rect() const { return picture_rect_; }
  std::uint64_t successful_presents() const { return presents_; }
  // When the last presented picture left the decoder.
  TimePoint last_decoded_at() const { return last_decoded_at_; }

 private:
  SdlPresenter(SDL_Window* window, SDL_Renderer* renderer, RenderSwitches switches);
  PacingSwitches pacing_switches() const;
  // Empty on success, else the failure's text.
  std::string draw(const DecodedFrame& frame);

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  std::pair<std::uint32_t, std::uint32_t> texture_size_{0, 0};
  std::pair<std::uint32_t, std::uint32_t> last_resize_{0, 0};
  RenderSwitches switches_;
  FramePacer pacer_;
  PictureRect picture_rect_;
  std::uint64_t rebuilds_ = 0;
  std::uint64_t presents_ = 0;
  TimePoint last_decoded_at_{};
};

}  // namespace corvix::viewer
