#include "clip/clip_reader.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "base/unicode_text.h"
#include "desk_protocol/clip_frames.h"
#include "desk_clip/clip_file_list.h"
#include "desk_clip/clipboard_access.h"
#include "desk_clip/clipboard_images.h"

namespace quenlo::clip {

using desk_protocol::ClipFrameType;
using desk_protocol::kMaxClipImageBytes;

namespace {

// The step's own error, or the worker's reason when it could not run it.
template <class R>
std::string failure_of(const std::variant<R, std::string>& outcome) {
  if (const auto* reason = std::get_if<std::string>(&outcome)) return *reason;
  const auto& result = std::get<R>(outcome);
  return result ? std::string() : result.error();
}

struct TextWrite {
  zembrik::Status written;
  std::optional<std::string> read_back;
};

void apply_text(ReaderContext& c, const std::string& text) {
  if (!zembrik::is_utf8(text)) {
    c.log("剪贴板：收到非 UTF-8 文本，忽略（ill-formed UTF-8）");
    return;
  }
  c.echo.text.set(text);
  c.echo.files.clear();
  auto outcome = c.clipboard.call<TextWrite>([text](platform::Clipboard& clipboard) {
    TextWrite done{desk_clip::write_clipboard_text(clipboard, text), std::nullopt};
    done.read_back = desk_clip::read_clipboard_text(clipboard);
    return done;
  });
  std::string failure;
  std::optional<std::string> back;
  if (auto* reason = std::get_if<std::string>(&outcome)) {
    failure = *reason;
  } else {
    auto& done = std::get<TextWrite>(outcome);
    if (!done.written) failure = done.written.error();
    back = std::move(done.read_back);
  }
  std::string verdict;
  if (!back) {
    verdict = "为空（剪贴板里没有文本格式）";
  } else if (*back == text) {
    verdict = "一致（" + std::to_string(zembrik::character_count(*back)) + " 字符）";
  } else {
    verdict = "**不一致**：回读到 " + std::to_string(zembrik::character_count(*back)) + " 字符";
  }
  c.log("剪贴板：收到控制端 " + std::to_string(zembrik::character_count(text)) + " 字符 → 写入本机" +
        (failure.empty() ? "成功" : "**失败**（" + failure + "）") + "，回读" + verdict);
}

void apply_file_list(ReaderContext& c, const std::string& payload) {
  auto entries = desk_clip::parse_file_list(payload);
  if (!entries) {
    c.log("剪贴板：收到**格式不对**的文件清单 → 忽略。多半是两端版本不一致（契约改了而对面没跟着改）");
    return;
  }
  for (const auto& entry : *entries) {
    if (!desk_clip::received_name_parts(entry.rel_name)) {
      c.log("剪贴板：文件清单里的名字「" + zembrik::decode_utf8_lossy(entry.rel_name) +
            "」会落到接收文件夹之外 → 整批拒收");
      return;
    }
  }
  c.log("剪贴板：收到控制端 " + std::to_string(entries->size()) + " 个文件条目 → 开始逐个拉取");
  c.echo.text.clear();
  if (!c.queue.put(std::move(*entries))) c.log("剪贴板：拉取线程已不在，这一批**丢弃**");
}

void apply_image(ReaderContext& c, const std::string& png) {
  auto outcome = c.clipboard.call<zembrik::Result<desk_clip::ClipImageSize>>(
      [png](platform::Clipboard& clipboard) { return desk_clip::write_clipboard_image_png(clipboard, png); });
  if (const std::string failure = failure_of(outcome); !failure.empty()) {
    c.log("剪贴板：写入本机图片失败 → " + failure);
    return;
  }
  const auto size = std::get<zembrik::Result<desk_clip::ClipImageSize>>(outcome).value();
  c.log("剪贴板：收到控制端一张图（" + std::to_string(size.width) + "x" + std::to_string(size.height) + "，PNG " +
        std::to_string(png.size()) + " 字节）→ 已写入本机 CF_DIB");
  c.echo.image_hash.set(size.read_back_hash);
  c.echo.text.clear();
}

}  // namespace

void handle_clip_frame(ReaderContext& c, std::uint8_t type, const std::string& payload) {
  switch (static_cast<ClipFrameType>(type)) {
    case ClipFrameType::text:
      apply_text(c, payload);
      return;
    case ClipFrameType::viewer_ready:
      if (c.viewer_ready_cursor) c.viewer_ready_cursor();
      c.viewer_ready_clipboard = true;
      c.log("控制端已就位 → 下一帧无条件重推光标形状与位置；剪贴板也将补推一次现状");
      return;
    case ClipFrameType::file_list:
      apply_file_list(c, payload);
      return;
    case ClipFrameType::image:
      apply_image(c, payload);
      return;
    default:
      c.log("剪贴板：未知消息 type=" + std::to_string(type) + " → 忽略");
  }
}

void clip_recv_loop(ReaderContext c) {
  desk_protocol::ChannelReceiveBuffer buffer;
  std::uint8_t chunk[kClipReadBytes];
  for (bool open = true; open;) {
    const ssize_t got = ::recv(c.socket, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c.stopping) {
      if (!c.stopping)
        c.log(got == 0 ? "剪贴板通道：对端关闭" : std::string("剪贴板通道读失败：") + std::strerror(errno));
      break;
    }
    buffer.append({chunk, static_cast<std::size_t>(got)});
    for (;;) {
      desk_protocol::TakenFrame taken = buffer.take();
      if (std::holds_alternative<desk_protocol::NeedMoreBytes>(taken)) break;
      if (const auto* refusal = std::get_if<desk_protocol::RelayRefusal>(&taken)) {
        c.log("剪贴板通道：中继拒绝 → " + refusal->text + "（查一下房间名和票据）");
        open = false;
        break;
      }
      const auto& frame = std::get<desk_protocol::ChannelFrame>(taken);
      handle_clip_frame(c, frame.type, std::string(frame.payload.begin(), frame.payload.end()));
    }
  }
  c.queue.end_producer();
}

}  // namespace quenlo::clip
