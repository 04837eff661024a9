// The desktop of an X11 display: its outputs are the RandR monitors of the
// first screen, read through MIT-SHM into a shared segment, with Damage saying
// when something changed and XFixes when the pointer changed shape.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "capture/output_mapping.h"
#include "capture/output_source.h"

namespace quenlo::cap {

struct X11Output;

// One open capture: a connection of its own and a shared segment the size of
// one picture.
class X11OutputCapture final : public OutputCapture {
 public:
  explicit X11OutputCapture(std::unique_ptr<X11Output> output);
  ~X11OutputCapture() override;

  ModeSize mode() const override;
  AcquireOutcome acquire_next_frame(std::uint32_t timeout_ms) override;
  zembrik::Result<PointerImage> pointer_shape() override;

  // The root window's rectangle, the output's monitor rectangle and the
  // rectangle read, for the output mapping.
  DesktopRect desktop() const;
  DesktopRect monitor() const;
  DesktopRect captured() const;
  // The server's name of the shared segment.
  std::uint32_t shared_segment() const;
  // The connection to the X server broke: that server (and its desktop) is gone.
  bool server_gone() const;

 private:
  std::unique_ptr<X11Output> output_;
};

class X11OutputSource final : public OutputSource {
 public:
  // The display that DISPLAY names. A session that has only a Wayland display
  // is refused: capture needs an X11 session.
  static zembrik::Result<std::unique_ptr<X11OutputSource>> from_environment();
  explicit X11OutputSource(std::string display);

  zembrik::Result<std::unique_ptr<OutputCapture>> open_output(std::uint32_t output_index) override;
  zembrik::Result<std::unique_ptr<X11OutputCapture>> open_x11_output(std::uint32_t output_index);

 private:
  std::string display_;
};

// Whether an X11 display is there to capture, from DISPLAY and WAYLAND_DISPLAY.
zembrik::Status check_x11_session(const char* display, const char* wayland_display);

}  // namespace quenlo::cap
