#include "display/process_display.h"

#include "display/randr_display.h"
#include "input/input_context.h"
#include "support/agent_dir.h"

namespace quenlo::display {

namespace {

// A desktop whose modes cannot be reached.
class UnavailableDisplayModes final : public session::DisplayModes {
 public:
  explicit UnavailableDisplayModes(zembrik::Error reason) : reason_(std::move(reason)) {}
  zembrik::Result<session::PictureSize> current() override { return reason_; }
  std::vector<session::PictureSize> modes() override { return {}; }
  zembrik::Status change(session::PictureSize) override { return reason_; }

 private:
  zembrik::Error reason_;
};

}  // namespace

std::unique_ptr<session::DisplayModes> open_display_modes() {
  auto randr = RandrDisplayModes::open();
  if (!randr) return std::make_unique<UnavailableDisplayModes>(std::move(randr).failure());
  return std::move(randr).value();
}

session::DisplayFollow& process_display_follow() {
  static const std::unique_ptr<session::DisplayModes> modes = open_display_modes();
  static session::DisplayFollow follow(support::agent_dir(), *modes);
  return follow;
}

void install_explicit_resolution_handler() {
  input::install_resolution_handler([](std::uint16_t width, std::uint16_t height) {
    auto answer = process_display_follow().apply_explicit_resolution(width, height);
    return answer ? input::ResolutionAnswer{true, answer.value()} : input::ResolutionAnswer{false, answer.error()};
  });
}

}  // namespace quenlo::display
