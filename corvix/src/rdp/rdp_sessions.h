// The running RDP clients by tab, their embedded windows and the watcher
// that keeps them embedded and reports clients that ended.
//
// Locks (none is recursive; no two of ours are taken in the other order):
// - table_mutex_ guards table_, focus_tab_, windows_ and starting or stopping
//   clip_relay_. windows_ is opened once under it and then lives as long as
//   this object, so a pointer to it taken under the lock stays valid after;
//   display calls may come from several threads.
// - watcher_mutex_ guards watcher_stop_ and the start of watcher_. It is never
//   held together with table_mutex_: the watcher releases it for each cycle.
// - ErrorTail::mutex guards one client's error tail; taken alone.
// - Inside clip_relay_ and cover_ their own mutexes, taken after table_mutex_
//   (the relay) or with none of ours held (the cover).
// Public members take what they need and are called with no lock held;
// members that end in _locked, embed, keep_placed and the holes' members
// expect table_mutex_ held. The client is started, stopped and reaped under
// table_mutex_; waits for its window and for its last output run without it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "platform/pty.h"
#include "rdp/clip/clip_file_relay.h"
#include "rdp/fullscreen_cover.h"
#include "rdp/launch/client_arguments.h"
#include "rdp/overlay_holes.h"
#include "platform/desktop_windows.h"
#include "platform/key_injection.h"
#include "state/tab_config.h"

namespace corvix::rdp {

struct ErrorTail {
  std::mutex mutex;
  std::string bytes;  // the last 8192 bytes of the client's error output
  bool complete = false;  // the reader met the end of the output
  std::condition_variable completed;
};

struct RdpSession {
  std::vector<Hole> holes;
  std::shared_ptr<platform::PtyChild> child;
  int pid = 0;
  std::shared_ptr<ErrorTail> error_tail;
  std::optional<platform::WindowId> window;
  Rect pane;
  platform::WindowId host_window = 0;
  bool visible = true;
};

class RdpSessions {
 public:
  explicit RdpSessions(App& app);
  ~RdpSessions();
  static RdpSessions& of(App& app);

  // The main window, once it exists as an X11 window.
  void set_host_window(platform::WindowId window) { host_window_ = window; }

  Status launch(const std::string& tab_id, const TabConfig& config, Rect pane);
  void stop(const std::string& tab_id);
  void stop_all();
  void set_bounds(const std::string& tab_id, Rect pane);
  void set_visible(const std::string& tab_id, bool visible);
  void set_holes(const std::string& tab_id, std::vector<Hole> holes);
  void focus(const std::string& tab_id);
  void heal_typing(const std::string& tab_id, const std::vector<std::string>& codes);
  Result<std::string> fullscreen_cover(bool enable);

  bool has_session(const std::string& tab_id);

 private:
  enum class Wait { ended, unreadable, replaced, stable, timed_out };
  Result<platform::DesktopWindows*> windows_locked();
  Result<platform::DesktopWindows*> windows();
  Wait await_client_window(const std::string& tab_id, const std::shared_ptr<platform::PtyChild>& child);
  void embed(const std::string& tab_id, RdpSession& session, platform::WindowId window);
  bool keep_placed(RdpSession& session);
  void stop_locked(const std::string& tab_id);
  // The clipboard file relay runs while the table holds a session.
  void after_removal_locked();
  void reapply_holes(const RdpSession& session);
  Status apply_holes(platform::WindowId window, Rect pane, const std::vector<Hole>& holes);
  void watch();
  void watch_cycle();
  void start_watcher();
  void refocus_later(const std::string& tab_id);
  bool try_focus_locked(const RdpSession& session);

  App& app_;
  std::atomic<platform::WindowId> host_window_{0};
  std::mutex table_mutex_;
  std::unique_ptr<platform::DesktopWindows> windows_;  // under table_mutex_
  std::map<std::string, RdpSession> table_;
  std::optional<std::string> focus_tab_;  // under table_mutex_
  clip::ClipFileRelay clip_relay_;        // started and stopped under table_mutex_
  FullscreenCover cover_;
  std::unique_ptr<platform::KeyInjection> keys_;  // opened at the first replay, under table_mutex_
  std::mutex watcher_mutex_;
  std::condition_variable watcher_wake_;
  bool watcher_stop_ = false;
  std::thread watcher_;
};

}  // namespace corvix::rdp
