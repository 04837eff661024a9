// The desk tabs' viewer processes, one per viewer key, and the window
// commands that keep a viewer's window in step with its tab.
//
// Only a viewer whose tab is shown is mapped: each entry keeps whether its
// tab wants it shown and where, and a move of a hidden viewer leaves it
// unmapped. A viewer hidden before its window exists is hidden once it does.
//
// Locks: mutex_ guards entries_ and launch_locks_, held only for a lookup,
// insert or removal (and for the whole desk_list snapshot). A key's launch
// lock serialises the launches and closes of that key; it is taken before
// mutex_, never while mutex_ is held. placing_ makes a window's shown wish
// and the requests that follow it one step; it is taken before mutex_.
// windows_mutex_ guards the opening of the display connection only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "desk/records.h"
#include "platform/desktop_windows.h"
#include "platform/owned_process.h"

namespace corvix::desk {

// Names the program started as the viewer in place of this program itself
// (a developer switch, like the agent's ZEMBRIK_DESK_AGENT_PATH).
inline constexpr const char* kViewerPathVariable = "ZEMBRIK_DESK_VIEWER_PATH";
inline constexpr const char* kViewerWindowClass = "ZembrikDeskViewW";
inline constexpr const char* kFirstPresentProperty = "ZembrikDeskFirstPresent";
inline constexpr const char* kViewerMessageType = "ZEMBRIK_VIEWER_MESSAGE";
inline constexpr std::uint32_t kMessageFullscreen = 0x8002;
inline constexpr std::uint32_t kMessageExitFullscreen = 0x8003;
inline constexpr std::uint32_t kMessagePhoneAction = 0x8004;

struct OpenControl {
  std::string deviceId;
  std::string room;
  std::string relay;
  std::optional<std::string> relayWss;
  std::string token;
  std::string title;
  std::optional<std::uint16_t> quality;
  std::optional<std::uint16_t> qcap;
  std::optional<DeskRect> embed;
};

struct ViewerListEntry {
  std::string key;
  std::uint32_t pid = 0;
  std::string room;
  bool alive = false;
  std::optional<std::uint64_t> hwnd;  // none: no window found (written as null)
  bool firstPresent = false;
  // Why the viewer's session ended (a key of session_end_key); empty while it runs.
  std::string ended;
  // The agent's picture comes over plain TCP: not encrypted.
  bool unencrypted = false;
  // Before the first picture: the stream has brought picture data.
  bool pictureData = false;
  // The first typed character the input channel could not carry; empty for none.
  std::string unsendableKey{};
  // The picture stands still because its stream stopped (kPictureInterruptedProperty).
  bool interrupted = false;
};

class ViewerRegistry : public std::enable_shared_from_this<ViewerRegistry> {
 public:
  // `program`: the executable started as the viewer; empty: the one named by
  // ZEMBRIK_DESK_VIEWER_PATH, else this program itself.
  explicit ViewerRegistry(std::string program = {});
  static ViewerRegistry& of(App& app);

  // The main window: the parent of embedded viewers.
  void set_main_window(platform::WindowId window) { main_window_ = window; }

  // Whether viewer windows can be embedded here: an X11 display that answers.
  Status display_available();
  Status open_control(const OpenControl& request);
  // Removes the key's entry and kills its process; true when both happened.
  bool end_viewer(const std::string& key);
  Result<std::vector<ViewerListEntry>> list();
  Result<platform::WindowId> lookup_window(const std::string& key);

  Status set_bounds(const std::string& key, DeskRect r);
  Status set_visible(const std::string& key, bool visible);
  Status set_holes(const std::string& key, DeskRect bounds, const std::vector<DeskRect>& holes);
  Result<bool> set_fullscreen(const std::string& key, bool on);
  Result<bool> focus(const std::string& key);
  Result<bool> system_action(const std::string& key, std::uint8_t action);

 private:
  struct Entry {
    std::string room;
    std::shared_ptr<platform::OwnedProcess> process;
    bool embedded = false;  // started with --embed: its window belongs in the main window
    bool shown = true;      // its tab is the one shown
    std::optional<platform::Rect> pane;  // the last bounds its tab sent
  };
  std::shared_ptr<std::mutex> launch_lock(const std::string& key);
  bool end_viewer_locked_key(const std::string& key);
  void await_ended_viewer(const std::string& key);
  std::optional<platform::WindowId> find_viewer_window(platform::DesktopWindows& x, int pid);
  Result<platform::DesktopWindows*> windows();
  void start_waiter(const std::string& key, std::shared_ptr<platform::OwnedProcess> process);
  // Until the process's window is mapped (bounded): then hides it when its
  // tab was hidden meanwhile, or puts it over the pane its tab sent last.
  void await_first_mapping(const std::string& key, platform::OwnedProcess& process);
  std::optional<Entry> entry_of(const std::string& key);

  const std::string program_;
  std::atomic<platform::WindowId> main_window_{0};
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  // Viewers killed by end_viewer, until the next launch under their key has
  // seen them gone (their relay connections with them).
  std::map<std::string, std::shared_ptr<platform::OwnedProcess>> ending_;
  std::map<std::string, std::shared_ptr<std::mutex>> launch_locks_;
  std::mutex placing_;
  std::mutex windows_mutex_;
  std::unique_ptr<platform::DesktopWindows> windows_;
  std::atomic<int> last_found_pid_{0};
};

}  // namespace corvix::desk

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::desk::ViewerListEntry, key, pid, room, alive, (hwnd, nullable), firstPresent, (ended, defaulted_omitted_when_empty), (unencrypted, defaulted), (pictureData, defaulted), (unsendableKey, defaulted_omitted_when_empty), (interrupted, defaulted));

}  // namespace zembrik::record
