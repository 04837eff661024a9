// Where the being-controlled notice sits and what a press on it means: the
// full notice at the top right of the screen, or its folded strip at the same
// corner, which still says the screen is shared and still offers Stop sharing.
#pragma once

#include <cstdint>

namespace quenlo::notice {

// Left, top, right, bottom in window pixels.
struct NoticeRect {
  std::int32_t left, top, right, bottom;
  // Inclusive on every side, as the buttons take presses.
  bool holds(std::int32_t x, std::int32_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

inline constexpr std::uint32_t kFullWidth = 430;
inline constexpr std::uint32_t kFullHeight = 118;
inline constexpr std::uint32_t kFoldedWidth = 236;
inline constexpr std::uint32_t kFoldedHeight = 40;
inline constexpr std::int32_t kTopGap = 18;

inline constexpr NoticeRect kTitleRect{18, 14, 296, 44};
inline constexpr NoticeRect kWarningRect{18, 48, 296, 70};
inline constexpr NoticeRect kStopRect{304, 66, 412, 100};
inline constexpr NoticeRect kCollapseRect{400, 8, 420, 28};
inline constexpr NoticeRect kFoldedTextRect{12, 8, 124, 32};
inline constexpr NoticeRect kFoldedStopRect{128, 6, 200, 34};
inline constexpr NoticeRect kExpandRect{206, 8, 226, 32};

struct NoticePlace {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const NoticePlace&) const = default;
};

// The window's place on a screen `screen_width` pixels wide.
NoticePlace notice_place(std::int32_t screen_width, bool collapsed);

enum class NoticeHit : std::uint8_t {
  expand,    // the folded strip but its Stop sharing button
  collapse,  // the collapse button
  stop,      // the Stop sharing button
  drag,      // the notice's body: it moves with the pointer
};

NoticeHit notice_hit(std::int32_t x, std::int32_t y, bool collapsed);

}  // namespace quenlo::notice
