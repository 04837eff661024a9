#include "window/host_marks.h"

#include <string>

#include "base/log.h"
#include "desk/session_end.h"
#include "log_targets.h"
#include "window/viewer_window.h"

namespace corvix::viewer {

namespace log = zembrik::log;

void HostMarks::first_present() {
  window_.set_mark(kFirstPresentProperty, 1);
  log::info(kWinTarget, std::string("[desk-view] 首帧已上屏 → 通知宿主（窗口属性 ") + kFirstPresentProperty + "）");
}

void HostMarks::session_end(std::uint32_t reason) {
  if (session_end_said_ || reason == 0) return;
  session_end_said_ = true;
  window_.set_mark(desk::kSessionEndProperty, reason);
  log::info(kWinTarget, std::string("[desk-view] 会话结束 → 通知宿主（窗口属性 ") + desk::kSessionEndProperty + "=" +
                            std::to_string(reason) + "）");
}

bool HostMarks::plain_picture(bool unencrypted, Notices& notices) {
  if (plain_picture_said_ || !unencrypted) return false;
  plain_picture_said_ = true;
  window_.set_mark(desk::kPlainPictureProperty, 1);
  notices.push("画面未加密（明文 TCP）：被控端连不上中继的 QUIC，画面改走明文 TCP");
  log::info(kWinTarget, std::string("[desk-view] 被控端画面走明文 TCP（未加密）→ 通知宿主（窗口属性 ") +
                            desk::kPlainPictureProperty + "）");
  return true;
}

void HostMarks::picture_data(bool arrived) {
  if (picture_data_said_ || !arrived) return;
  picture_data_said_ = true;
  window_.set_mark(desk::kPictureDataProperty, 1);
}

void HostMarks::unsendable_key(std::uint32_t code_point) {
  if (unsendable_key_said_) return;
  unsendable_key_said_ = true;
  window_.set_mark(desk::kUnsendableKeyProperty, static_cast<long>(code_point));
  log::info(kWinTarget, std::string("[desk-view] 有字符传不过去 → 通知宿主（窗口属性 ") + desk::kUnsendableKeyProperty +
                            "=" + std::to_string(code_point) + "）");
}

void HostMarks::picture_interrupted(bool interrupted) {
  if (interrupted == interrupted_) return;
  interrupted_ = interrupted;
  window_.set_mark(desk::kPictureInterruptedProperty, interrupted ? 1 : 0);
  log::info(kWinTarget, std::string(interrupted ? "[desk-view] 画面流停了 → 通知宿主画面已中断（窗口属性 "
                                                : "[desk-view] 画面流又来了 → 通知宿主画面恢复（窗口属性 ") +
                            desk::kPictureInterruptedProperty + "=" + (interrupted ? "1" : "0") + "）");
}

}  // namespace corvix::viewer
