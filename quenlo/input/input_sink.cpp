#include "input/input_sink.h"

#include "platform/key_injection.h"

namespace quenlo::input {

zembrik::Result<std::unique_ptr<DesktopSink>> DesktopSink::open() {
  auto injection = platform::KeyInjection::open();
  if (!injection) return zembrik::Error{injection.error(), zembrik::ErrorKind::unavailable};
  return std::unique_ptr<DesktopSink>(new DesktopSink(std::move(injection.value())));
}

DesktopSink::DesktopSink(std::unique_ptr<platform::KeyInjection> injection) : injection_(std::move(injection)) {}
DesktopSink::~DesktopSink() = default;

bool DesktopSink::move_to(std::int32_t x, std::int32_t y) { return injection_->move_pointer(x, y).ok(); }
bool DesktopSink::button(std::uint8_t button, bool down) { return injection_->pointer_button(button, down).ok(); }
bool DesktopSink::key(std::uint32_t keysym, bool down) { return injection_->key_symbol(keysym, down).ok(); }
bool DesktopSink::key_at(platform::ScanKey key, bool down) { return injection_->key_at(key, down).ok(); }

std::optional<std::pair<std::int32_t, std::int32_t>> DesktopSink::pointer_position() {
  auto position = injection_->pointer_position();
  if (!position) return std::nullopt;
  return position.value();
}

std::pair<std::int32_t, std::int32_t> DesktopSink::desktop_size() { return injection_->desktop_size(); }

std::size_t DesktopSink::release_held() { return injection_->release_held(); }

}  // namespace quenlo::input
