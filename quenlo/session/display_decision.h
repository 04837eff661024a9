// Which display mode the desktop should take for the viewer's display area:
// the texts of the display state files and the fitting rule. No display or
// file access here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "session/encode_sizing.h"

namespace quenlo::session {

// "1920x1080" (the state files' form): both sides above 0, the letter x or X
// between them; none otherwise.
std::optional<PictureSize> parse_mode_text(std::string_view text);
std::string mode_text(PictureSize size);
// "1920×1080", as messages write sizes.
std::string mode_message_text(PictureSize size);

struct PickNone {};
struct PickInvalid {};
using ExplicitPick = std::variant<PickNone, PictureSize, PickInvalid>;
// None for a missing or empty file and for "native" in any case; a size of
// two parts split at x, X, * or ×, each 1..65535; Invalid otherwise.
ExplicitPick parse_explicit_pick(const std::optional<std::string>& text);
// "native", the size in the file form, or "invalid".
std::string explicit_pick_text(const ExplicitPick& pick);

struct DisplayKeep {
  std::string message;
};
struct DisplaySwitch {
  PictureSize size;
};
struct DisplayRestore {
  PictureSize size;
  std::string note;
};
using DisplayDecision = std::variant<DisplayKeep, DisplaySwitch, DisplayRestore>;

struct DisplayFacts {
  PictureSize current;
  PictureSize native;
  // The sizes of the mode table, in enumeration order, each once.
  std::vector<PictureSize> modes;
  std::optional<PictureSize> orig_file;
  ExplicitPick pick;
};

// The decision for a viewer area of `area` (the pick first, then following).
DisplayDecision decide_display_target(const DisplayFacts& facts, PictureSize area);

}  // namespace quenlo::session
