#include "bench/screen_painter.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/x11_connection.h"

namespace quenlo::bench {

int run_screen_painter(const std::string& display) {
  auto connected = platform::X11Connection::open(display);
  if (!connected) {
    std::fprintf(stderr, "painter: cannot connect to %s\n", display.c_str());
    return 1;
  }
  xcb_connection_t* connection = connected.value().get();
  const xcb_screen_t* screen = &connected.value().screen();
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  xcb_create_gc(connection, gc, screen->root, 0, nullptr);
  const std::uint16_t width = screen->width_in_pixels;
  const std::uint16_t height = screen->height_in_pixels;
  constexpr int kBands = 48;
  const auto period = std::chrono::microseconds(1'000'000 / 60);
  auto next = std::chrono::steady_clock::now();
  // Two minutes at most: the benchmark ends it long before.
  for (std::uint32_t frame = 0; frame < 60 * 120; ++frame) {
    for (int band = 0; band < kBands; ++band) {
      const std::uint32_t shade = (static_cast<std::uint32_t>(band) * 37 + frame * 11) & 0xFF;
      const std::uint32_t colour = (shade << 16) | (((shade * 3) & 0xFF) << 8) | ((255 - shade) & 0xFF);
      xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &colour);
      const auto x = static_cast<std::int16_t>(band * width / kBands);
      const xcb_rectangle_t rectangle{x, 0, static_cast<std::uint16_t>(width / kBands + 1), height};
      xcb_poly_fill_rectangle(connection, screen->root, gc, 1, &rectangle);
    }
    // A bar that runs down the screen, so that rows change too.
    const std::uint32_t white = 0xFFFFFF;
    xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &white);
    const xcb_rectangle_t bar{0, static_cast<std::int16_t>((frame * 7) % height), width, 24};
    xcb_poly_fill_rectangle(connection, screen->root, gc, 1, &bar);
    // A round trip keeps the painter from running ahead of the server.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (xcb_connection_has_error(connection)) break;
    next += period;
    std::this_thread::sleep_until(next);
  }
  return 0;
}

}  // namespace quenlo::bench
