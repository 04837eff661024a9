#include "clip/clipdemo.h"

#include <chrono>
#include <thread>

#include "base/unicode_text.h"
#include "clip/clip_channel.h"
#include "desk_clip/clipboard_access.h"
#include "platform/clipboard.h"
#include "support/log_line.h"

namespace quenlo::clip {

std::string clipboard_selftest(const std::string& text) {
  std::string outcome;
  std::optional<std::string> back;
  if (auto clipboard = platform::Clipboard::open(); !clipboard) {
    outcome = "**失败**（needs an X11 session: " + clipboard.error() + "）";
  } else {
    const auto written = desk_clip::write_clipboard_text(*clipboard.value(), text);
    outcome = written ? "成功" : "**失败**（" + written.error() + "）";
    back = desk_clip::read_clipboard_text(*clipboard.value());
  }
  const std::string count = back ? "Some(" + std::to_string(zembrik::character_count(*back)) + ")" : "None";
  return "剪贴板自检：写入「" + text + "」" + outcome + "，回读 " + count + " → " +
         (back == text ? "一致" : "**不一致**");
}

void run_clipdemo(const support::SocketAddress& relay, const std::string& room,
                  const std::optional<std::string>& ticket, const std::optional<std::string>& selftest) {
  if (selftest) support::log_line(clipboard_selftest(*selftest));
  connect_clip_channel(relay, room, ticket, {});  // the installed connection lives on
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace quenlo::clip
