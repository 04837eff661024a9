// The presenter's live switches: empty marker files in the data directory,
// looked up at every use and never read.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvix::viewer {

inline constexpr std::string_view kSwitchBacklog8 = "_render_backlog8.txt";
inline constexpr std::string_view kSwitchNoAgeDrop = "_render_noagedrop.txt";
inline constexpr std::string_view kSwitchNoReorder = "_render_noreorder.txt";
inline constexpr std::string_view kSwitchNoLate = "_render_nolate.txt";
inline constexpr std::string_view kSwitchSync1 = "_render_sync1.txt";
inline constexpr std::string_view kSwitchSnap = "_render_snap.txt";
inline constexpr std::string_view kSwitchNoSnap = "_render_nosnap.txt";

class RenderSwitches {
 public:
  explicit RenderSwitches(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // On when a regular file of that name exists.
  bool on(std::string_view name) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace corvix::viewer
