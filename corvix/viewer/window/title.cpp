#include "window/title.h"

#include "window/input_capture.h"

namespace corvix::viewer {

std::string compose_title(const TitleFacts& f) {
  std::string title = f.base_title;
  if (f.remote_size)
    title += " — " + std::to_string(f.remote_size->first) + "×" + std::to_string(f.remote_size->second);
  title += " · 上屏 " + std::to_string(f.presented) + " 帧（解码 " + std::to_string(f.frames) + "）";
  title += " · ";
  if (f.remote_arrow)
    title += "远端箭头";
  else if (f.arrow_reason)
    title += "系统箭头（" + *f.arrow_reason + "）";
  else
    title += "系统箭头";
  title += " · ";
  title += f.loopback_ms ? "环回 " + std::to_string(*f.loopback_ms) + "ms" : std::string("环回 ——");
  if (!f.jitter.empty()) title += " · " + f.jitter;
  title += " · 画质：" + quality_preset_name(f.preset);
  if (f.paused_ticks) title += " · 窗口不可见，呈现已暂停（" + std::to_string(*f.paused_ticks) + " 拍）";
  return title;
}

}  // namespace corvix::viewer
