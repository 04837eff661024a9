#include "clip/clipboard_watcher.h"

#include <string>

#include "base/unicode_text.h"
#include "desk_protocol/clip_frames.h"
#include "desk_clip/clip_entries.h"
#include "desk_clip/clip_file_list.h"
#include "desk_clip/clipboard_access.h"
#include "desk_clip/clipboard_images.h"
#include "desk_protocol/channel_frame.h"

namespace quenlo::clip {

using desk_protocol::ClipFrameType;
using desk_protocol::kMaxClipImageBytes;
using desk_protocol::clip_image_hash;

namespace {

std::uint8_t type_byte(ClipFrameType type) { return static_cast<std::uint8_t>(type); }

}  // namespace

bool ClipboardWatcher::look(platform::Clipboard& clipboard) {
  if (ended_) return false;
  const std::uint32_t number = clipboard.changes();
  if (!seen_) {
    seen_ = number;
    log_("剪贴板监听已起（起始序号 " + std::to_string(number) + "）");
    return true;
  }
  if (number == *seen_) {
    if (!viewer_ready_.exchange(false)) return true;
    ended_ = !text_or_picture_step(clipboard, Why::re_push);
    return !ended_;
  }
  seen_ = number;
  if (const auto paths = desk_clip::read_clipboard_file_paths(clipboard); paths && !paths->empty()) {
    ended_ = !file_list_step(*paths);
  } else {
    // The files offered before are no longer on the clipboard: no longer served.
    offered_({});
    ended_ = !text_or_picture_step(clipboard, Why::local_change);
  }
  return !ended_;
}

bool ClipboardWatcher::file_list_step(const std::vector<std::string>& paths) {
  if (echo_.files.take_if(paths)) {
    log_("剪贴板：这次变化是我自己写进去的（回环）→ 不推回对端");
    return true;
  }
  echo_.files.set(paths);
  const auto entries = desk_clip::collect_clip_file_entries(paths);
  std::vector<std::string> sources;
  for (const auto& entry : entries) sources.push_back(entry.source_path);
  offered_(sources);
  if (zembrik::Status sent = send_(type_byte(ClipFrameType::file_list), desk_clip::file_list_text(entries)); !sent) {
    log_("剪贴板：文件清单推送失败 → " + sent.error() + "（通道就此结束）");
    return false;
  }
  log_("剪贴板：本机复制了 " + std::to_string(paths.size()) + " 个条目（展开成 " + std::to_string(entries.size()) +
       " 个）→ 已推清单给控制端");
  return true;
}

bool ClipboardWatcher::text_or_picture_step(platform::Clipboard& clipboard, Why why) {
  if (const auto text = desk_clip::read_clipboard_text(clipboard)) {
    if (why == Why::local_change && echo_.text.holds(*text)) return true;
    echo_.text.set(*text);
    if (zembrik::Status sent = send_(type_byte(ClipFrameType::text), *text); !sent) {
      log_("剪贴板：推送失败 → " + sent.error() + "（通道就此结束）");
      return false;
    }
    log_(std::string("剪贴板：") + (why == Why::re_push ? "控制端刚连上 → 补推现状" : "本机变化") +
         " → 已推给控制端（" + std::to_string(zembrik::character_count(*text)) + " 字符，" +
         std::to_string(text->size() + desk_protocol::kChannelFrameHeaderSize) + " 字节）");
    return true;
  }
  std::string failure;
  const auto png = desk_clip::read_clipboard_image_png(clipboard, &failure);
  if (!failure.empty()) log_(failure);
  if (!png) return true;
  const std::uint64_t hash = clip_image_hash(*png);
  if (echo_.image_hash.take_if(hash)) {
    log_("剪贴板：这次图片变化是我自己写进去的（回环）→ 不推回对端");
    return true;
  }
  if (png->size() > kMaxClipImageBytes) {
    log_("剪贴板：这张图 PNG " + std::to_string(png->size()) + " 字节，超过上限 → 不推（可以存成文件再复制）");
    return true;
  }
  echo_.image_hash.set(hash);
  echo_.text.clear();
  if (zembrik::Status sent = send_(type_byte(ClipFrameType::image), *png); !sent) {
    log_("剪贴板：图片推送失败 → " + sent.error() + "（通道就此结束）");
    return false;
  }
  log_("剪贴板：本机复制了一张图 → 已推给控制端（PNG " + std::to_string(png->size()) + " 字节）");
  return true;
}

}  // namespace quenlo::clip
