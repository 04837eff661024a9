// What the session loop gathers for its report while it runs: the changed
// share of every new picture, the two screenshots, and the new-frame count
// at the viewer's first command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "session/session_report.h"
#include "session/session_screenshots.h"

namespace quenlo::session {

class SessionDiagnostics {
 public:
  SessionDiagnostics(std::filesystem::path base, bool diagnostics, LogSink log)
      : shots_(std::move(base), diagnostics, std::move(log)) {}

  // Every new picture; `input_seen`: the viewer's first pointer or keyboard
  // command has come.
  void on_new_picture(const cap::CapturedPicture& picture, bool input_seen) {
    dirty_.add_picture(picture);
    shots_.on_new_picture(picture, input_seen);
  }
  // Once the first command has come; only the first call counts.
  void note_first_input(std::uint64_t new_frames) {
    if (!new_frames_at_first_input_) new_frames_at_first_input_ = new_frames;
  }
  // The screenshots go at the session's end.
  void end() { shots_.remove_files(); }

  const DirtyRectStats& dirty() const { return dirty_; }
  AfterInputPicture after_input() const { return shots_.after_input(); }
  std::optional<std::uint64_t> new_frames_at_first_input() const { return new_frames_at_first_input_; }

 private:
  DirtyRectStats dirty_;
  SessionScreenshots shots_;
  std::optional<std::uint64_t> new_frames_at_first_input_;
};

}  // namespace quenlo::session
