// The two desktop pictures of a session, for a support engineer: the first new
// picture and the first one after the viewer's first command. They are written
// only with the diagnostic switch on, into a folder that only this user may
// enter, and removed when the session ends.
#pragma once

#include <filesystem>
#include <string_view>

#include "capture/captured_picture.h"
#include "platform/unique_fd.h"
#include "session/idr_requests.h"
#include "session/session_report.h"

namespace quenlo::session {

inline constexpr std::string_view kShotFolderName = "_proto_shots";
inline constexpr std::string_view kAgentFrameShotName = "_proto_agent_frame.bmp";
inline constexpr std::string_view kAfterInputShotName = "_proto_after_input.bmp";

class SessionScreenshots {
 public:
  // `base` is the agent's folder; the pictures go to `base`/_proto_shots.
  SessionScreenshots(std::filesystem::path base, bool diagnostics, LogSink log);
  ~SessionScreenshots();
  SessionScreenshots(const SessionScreenshots&) = delete;
  SessionScreenshots& operator=(const SessionScreenshots&) = delete;

  // Every new picture. `input_seen`: the viewer's first pointer or keyboard
  // command has come.
  void on_new_picture(const cap::CapturedPicture& picture, bool input_seen);

  AfterInputPicture after_input() const { return after_input_; }
  // Removes the pictures and their folder; again at destruction.
  void remove_files();

  std::filesystem::path folder_path() const { return base_ / kShotFolderName; }

 private:
  // The picture as a 0600 file in the private folder, replacing one there.
  bool write_picture(std::string_view name, const cap::CapturedPicture& picture);
  bool open_folder();

  std::filesystem::path base_;
  bool diagnostics_;
  LogSink log_;
  platform::UniqueFd folder_;  // the private folder, opened without following links
  bool first_done_ = false;
  AfterInputPicture after_input_ = AfterInputPicture::none;
};

}  // namespace quenlo::session
