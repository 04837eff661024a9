// The messages between the viewer's clip channel and its file channel: a file
// of the agent's to fetch into a private batch folder, and what came of it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desk_clip/offered_files.h"
#include "platform/local_folder.h"

namespace corvix::viewer::files {

// The viewer's name among the user's folders: the files it receives are
// staged in its cache folder under this name.
inline constexpr std::string_view kViewerProgramId = "com.zembrik.corvix";

struct FilePullRequest {
  std::uint64_t id = 0;     // the clip channel's; the result names it
  std::string remote_path;  // exactly as the agent listed it
  // The batch folder, opened without following links, and the file's place
  // below it: checked plain names, the last one the file's.
  std::shared_ptr<const platform::LocalFolder> batch;
  std::vector<std::string> parts;
  std::uint64_t landed = 0;  // bytes the batch already holds, for its quota

  std::filesystem::path local_path() const;
};

struct FilePullResult {
  std::uint64_t id = 0;
  bool done = false;
  std::string local_path;  // done: where the file now is
  std::string name;        // failed: the remote path or the file's name
  std::string error;       // failed: why
};

// What the file channel shares with the rest of the session.
struct FileCells {
  std::atomic<bool> file_send_active{false};      // a file goes to the agent (written by the file channel)
  std::atomic<bool> file_receive_active{false};   // a file comes from the agent (written by the file channel)
  std::atomic<std::uint64_t> peer_file_gets{0};  // GETs the agent sent (written by the file channel)
  desk_clip::OfferedFiles offered_files;          // what the agent may fetch (written by the clip channel)
};

}  // namespace corvix::viewer::files
