// The being-controlled notice: a small always-on-top X11 window at the top
// right of the screen telling the local user that the desktop is being
// shared, with a collapse button and a Stop sharing button. It runs on a
// thread of its own; its only effect on the session is the pair of flags its
// Stop sharing button sets.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quenlo::notice {

inline constexpr std::string_view kNoticeClass = "ZembrikShellBeingControlled";
inline constexpr std::string_view kNoticeTitle = "您的桌面正在被远程协助";

struct NoticeOptions {
  // STOPPED: set by Stop sharing; once set the notice closes itself.
  std::atomic<bool>* stopped = nullptr;
  // STOPPED_BY_USER: cleared at the start, set by Stop sharing before STOPPED.
  std::atomic<bool>* stopped_by_user = nullptr;
  // Called on the notice's thread after both flags are set.
  std::function<void()> on_stop;
  std::function<void(std::string_view)> log;
  std::string display;  // empty: DISPLAY
  // Whether the picture now goes out unencrypted (plain TCP); the notice then
  // says so in both its forms. Empty: never.
  std::function<bool()> picture_unencrypted;
};

struct NoticeThread;

class NoticeWindow {
 public:
  // Shows the notice and waits at most about 3.2 s for it; none when no
  // window could be shown (the reason is logged). Never fails otherwise.
  static std::unique_ptr<NoticeWindow> start(NoticeOptions options);
  ~NoticeWindow();
  NoticeWindow(const NoticeWindow&) = delete;
  NoticeWindow& operator=(const NoticeWindow&) = delete;

  // After the session: NOTICE_ACTIVE cleared and the window closed at once.
  void close();

  std::uint32_t window_id() const;
  bool collapsed() const;

  explicit NoticeWindow(std::shared_ptr<NoticeThread> thread);

 private:
  std::shared_ptr<NoticeThread> thread_;
};

}  // namespace quenlo::notice
