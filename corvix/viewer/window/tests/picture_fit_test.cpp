#include "window/picture_fit.h"

#include <gtest/gtest.h>

#include "desk_protocol/virtual_keys.h"

#include <X11/keysym.h>

namespace corvix::viewer {
namespace {

TEST(PictureFit, LargestCentredRectangleOfTheSourceRatio) {
  struct Case {
    std::uint32_t sw, sh, tw, th;
    PictureRect expected;
  };
  for (const Case& c : {Case{1920, 1080, 1920, 1080, {0, 0, 1920, 1080}}, Case{1920, 1080, 1280, 800, {0, 40, 1280, 720}},
                        Case{1080, 1920, 1000, 1000, {218, 0, 563, 1000}}, Case{640, 480, 641, 481, {0, 0, 641, 481}},
                        Case{0, 1080, 800, 600, {}}, Case{1920, 1080, 0, 600, {}}, Case{1, 1, 3, 2, {0, 0, 2, 2}}}) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " in " + std::to_string(c.tw) + "x" +
                 std::to_string(c.th));
    EXPECT_EQ(fit_picture_rect(c.sw, c.sh, c.tw, c.th), c.expected);
  }
}

TEST(PictureFit, PointsOutsideThePictureLandOnItsNearestEdge) {
  const PictureRect rect{100, 50, 800, 450};
  struct Case {
    std::int32_t x, y;
    std::uint16_t ex, ey;
  };
  for (const Case& c : {Case{100, 50, 0, 0}, Case{900, 500, 65535, 65535}, Case{500, 275, 32768, 32768},
                        Case{10, 275, 0, 32768}, Case{500, 700, 32768, 65535}, Case{-5000, -5000, 0, 0}}) {
    const auto [x, y] = normalise_client_point(c.x, c.y, rect);
    EXPECT_EQ(x, c.ex) << c.x;
    EXPECT_EQ(y, c.ey) << c.y;
  }
  EXPECT_EQ(normalise_client_point(10, 10, PictureRect{}), (std::pair<std::uint16_t, std::uint16_t>{0, 0}));
}

TEST(KeyCodes, KeySymbolsBecomeVirtualKeys) {
  struct Case {
    std::uint32_t keysym;
    std::optional<std::uint16_t> vk;
  };
  for (const Case& c : {Case{XK_a, 0x41}, Case{XK_Z, 0x5A}, Case{XK_1, 0x31}, Case{XK_F1, 0x70}, Case{XK_F12, 0x7B},
                        Case{XK_Escape, 0x1B}, Case{XK_Return, 0x0D}, Case{XK_Control_L, 0x11}, Case{XK_Alt_R, 0x12},
                        Case{XK_Shift_R, 0x10}, Case{XK_Left, 0x25}, Case{XK_Delete, 0x2E}, Case{XK_KP_5, 0x65},
                        Case{XK_KP_Enter, 0x0D}, Case{XK_minus, 0xBD}, Case{XK_bracketleft, 0xDB},
                        Case{XK_Super_L, 0x5B}, Case{XK_space, 0x20}, Case{0x1008FF11 /* volume key */, std::nullopt}})
    EXPECT_EQ(desk_protocol::virtual_key_of_keysym(c.keysym), c.vk) << std::hex << c.keysym;
}

}  // namespace
}  // namespace corvix::viewer
