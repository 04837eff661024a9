#include "window/cursor_sync.h"

#include <vector>

#include "window/watchdog.h"

namespace corvix::viewer {

void CursorSync::on_shape(const CursorShape& shape, TimePoint now, Presenter* presenter) {
  if (!presenter) return;
  const bool made = presenter->make_arrow_texture(shape.width, shape.height);
  // An image refused for its size is not worth keeping either.
  if (!made && (shape.width > Presenter::kLargestArrowSide || shape.height > Presenter::kLargestArrowSide)) return;
  const std::vector<std::uint8_t> premultiplied = cursor_.on_shape(shape, made, now);
  if (made) presenter->upload_arrow(shape, premultiplied);
}

void CursorSync::on_position(const CursorPosition& position, TimePoint now, InputCapture& input) {
  ++position_events_;
  if (position.visible) ++visible_position_events_;
  cursor_.on_position(position, now);
  input.set_picture_rect(cursor_.picture_rect());
  if (const auto reading = cursor_.remote_reading(); reading && position.visible)
    input.match_loopback(reading->first, reading->second, now);
}

void CursorSync::sync_system_pointer(TimePoint now, X11Window& window) {
  step_marker().set_window_step(8);
  const bool hide = (cursor_.should_draw() && cursor_.drawn_pos() == cursor_.rounded_pos()) ||
                    cursor_.hide_system_cursor_wanted(now);
  const SystemPointer wanted = hide ? SystemPointer::hidden : SystemPointer::shown;
  if (wanted == system_pointer_) return;
  system_pointer_ = wanted;
  window.set_pointer_hidden(hide);
}

}  // namespace corvix::viewer
