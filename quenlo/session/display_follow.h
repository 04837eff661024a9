// Display mode follow and explicit resolution: the desktop's mode changes
// only at the start of a session, is recorded in state files beside the
// executable, and is put back when the session ends.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "session/display_decision.h"

namespace quenlo::session {

inline constexpr std::string_view kDisplayOrigName = "_proto_display_orig.txt";
inline constexpr std::string_view kDisplayWantName = "_proto_display_want.txt";
inline constexpr std::string_view kDisplayPickName = "_proto_display_pick.txt";
inline constexpr std::string_view kDisplayFollowOffName = "_proto_display_follow_off.txt";

// The display's modes and the one switch that changes them.
class DisplayModes {
 public:
  virtual ~DisplayModes() = default;
  virtual zembrik::Result<PictureSize> current() = 0;
  // Each size once, in the display's order.
  virtual std::vector<PictureSize> modes() = 0;
  virtual zembrik::Status change(PictureSize size) = 0;
};

struct FollowKeep {
  std::string message;
};
struct FollowFailed {
  std::string message;
};
struct FollowSwitched {
  PictureSize from, to;
};
struct FollowRestored {
  PictureSize from, to;
  std::string note;
};
using FollowOutcome = std::variant<FollowKeep, FollowSwitched, FollowRestored, FollowFailed>;

struct AreaSwitchNext {
  PictureSize size;
};
struct AreaRestoreNext {
  PictureSize size;
};
using AreaOutcome = std::variant<FollowKeep, AreaSwitchNext, AreaRestoreNext, FollowFailed>;

class DisplayFollow {
 public:
  DisplayFollow(std::filesystem::path folder, DisplayModes& display);

  FollowOutcome follow_before_start();
  AreaOutcome note_display_area(PictureSize area);
  // Puts the native mode back when this process's own switch is still in
  // force; the message to log, if any.
  std::optional<std::string> restore_display_mode();
  // The viewer's explicit choice (0 × 0 = native), kept for the next session.
  zembrik::Result<std::string> apply_explicit_resolution(std::uint32_t width, std::uint32_t height);

  std::vector<PictureSize> display_mode_sizes() { return display_.modes(); }
  std::string pick_text() const { return explicit_pick_text(read_pick()); }

 private:
  FollowOutcome apply_display_target(PictureSize area);
  std::optional<std::string> read_text(std::string_view name) const;
  ExplicitPick read_pick() const;
  bool follow_off() const;
  PictureSize native_mode(PictureSize current);
  std::variant<DisplayFacts, FollowFailed> facts();
  void record_display_want(PictureSize area);

  std::filesystem::path folder_;
  DisplayModes& display_;
  std::mutex lock_;
  std::optional<PictureSize> native_;
  std::optional<PictureSize> applied_;
  std::optional<PictureSize> recorded_want_;
};

}  // namespace quenlo::session
