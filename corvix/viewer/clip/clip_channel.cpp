#include "clip/clip_channel.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <sys/stat.h>

#include <deque>
#include <mutex>

#include "base/log.h"
#include "base/unicode_text.h"
#include "desk_clip/clip_file_list.h"
#include "desk_clip/clipboard_access.h"
#include "desk_clip/clipboard_images.h"
#include "desk_protocol/channel_frame.h"
#include "desk_protocol/clip_frames.h"
#include "session/relay_channel.h"

namespace corvix::viewer::clip {

namespace {

namespace asio = boost::asio;
namespace log = zembrik::log;
namespace dp = desk_protocol;
using namespace asio::experimental::awaitable_operators;
using dp::ClipFrameType;
using files::ChannelEnd;
using files::ConnectionEnd;
using std::to_string;

constexpr const char* kSessionTarget = "corvix_lib::desk_view::session";
constexpr auto kClipTick = std::chrono::milliseconds(400);

// The agent's SessionEnd payload (one reason byte) as the viewer's reason and text.
std::pair<desk::SessionEnd, std::string> session_end_of(std::string_view payload) {
  using Reason = dp::SessionEndReason;
  const auto reason = payload.empty() ? Reason{0} : static_cast<Reason>(static_cast<std::uint8_t>(payload[0]));
  switch (reason) {
    case Reason::stopped_by_user: return {desk::SessionEnd::stopped_by_peer, "被控端点了「停止共享」—— 会话已结束"};
    case Reason::time_limit: return {desk::SessionEnd::peer_time_limit, "被控端的会话时长已到 —— 会话已结束"};
    case Reason::host_ended: return {desk::SessionEnd::peer_host_ended, "被控端托管会话的程序已退出 —— 会话已结束"};
    case Reason::desktop_gone: return {desk::SessionEnd::peer_desktop_gone, "被控端的桌面已不在（X 服务已退出）—— 会话已结束"};
    case Reason::stopped: break;
  }
  return {desk::SessionEnd::peer_stopped, "被控端结束了本次会话"};
}
constexpr auto kPushWatch = std::chrono::seconds(8);
// Writes handed to the clipboard's thread and not yet answered, at most.
constexpr std::size_t kMaxClipboardWrites = 16;

std::uint32_t u32_at(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}
std::int16_t i16_at(std::string_view bytes, std::size_t offset) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[offset]) |
                                   static_cast<unsigned char>(bytes[offset + 1]) << 8);
}
std::uint16_t u16_at(std::string_view bytes, std::size_t offset) { return static_cast<std::uint16_t>(i16_at(bytes, offset)); }

std::uint64_t unix_ms_now() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string build_text(std::uint32_t build) { return build ? to_string(build) : "未知（对端没报）"; }

// Runs `step` on the clipboard's own thread; none when there is no clipboard
// or it did not answer in time.
template <class R>
asio::awaitable<std::optional<R>> on_clipboard(desk_clip::ClipboardWorker& worker,
                                               std::function<R(platform::Clipboard&)> step) {
  const auto executor = co_await asio::this_coro::executor;
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<R>)>;
  auto answer = std::make_shared<Channel>(executor, 1);
  if (!worker.post([answer, step = std::move(step)](platform::Clipboard& clipboard) {
        answer->try_send(boost::system::error_code(), std::optional<R>(step(clipboard)));
      }))
    co_return std::nullopt;
  asio::steady_timer limit(executor, desk_clip::kClipboardStepLimit);
  auto got = co_await (answer->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                       limit.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (got.index() != 0) co_return std::nullopt;
  auto [error, value] = std::move(std::get<0>(got));
  if (error) co_return std::nullopt;
  co_return value;
}

// What a clipboard change holds: the first of a file list, a text, a picture.
struct LocalClip {
  std::uint32_t number = 0;
  std::optional<std::vector<std::string>> paths;
  std::optional<std::string> text, png;
  std::string png_failure;
};

struct Connection;
// What a clipboard write came to, applied by the channel.
using WriteOutcome = std::function<void(Connection&)>;

// Clipboard writes run on the clipboard's thread while the channel goes on
// taking the agent's frames (its end notice may stand behind a picture);
// their outcomes come back in the order they were handed over.
class ClipboardWrites {
 public:
  using Step = std::function<WriteOutcome(platform::Clipboard&)>;
  explicit ClipboardWrites(const asio::any_io_executor& executor) : answers_(std::make_shared<Answers>(executor)) {}

  // False when there is no clipboard or its thread has stopped.
  bool post(desk_clip::ClipboardWorker& worker, Step step) {
    if (!worker.post([answers = answers_, step = std::move(step)](platform::Clipboard& clipboard) {
          answers->give(step(clipboard));
        }))
      return false;
    posted_.push_back(Clock::now());
    return true;
  }
  std::optional<WriteOutcome> take() {
    std::optional<WriteOutcome> outcome = answers_->take();
    if (outcome && !posted_.empty()) posted_.pop_front();
    return outcome;
  }
  // Completes once an outcome came in after the last wait; safe to abandon.
  asio::awaitable<void> wait() { co_await answers_->wake.async_receive(asio::as_tuple(asio::use_awaitable)); }
  std::size_t unanswered() const { return posted_.size(); }
  // Until when the oldest unanswered write is waited for; none when all answered.
  std::optional<Clock::time_point> awaited_until() const {
    if (posted_.empty()) return std::nullopt;
    return posted_.front() + desk_clip::kClipboardStepLimit;
  }

 private:
  struct Answers {
    explicit Answers(const asio::any_io_executor& executor) : wake(executor, 1) {}
    void give(WriteOutcome outcome) {
      {
        const std::lock_guard lock(mutex);
        outcomes.push_back(std::move(outcome));
      }
      wake.try_send(boost::system::error_code());  // a wake already pending stands for this one too
    }
    std::optional<WriteOutcome> take() {
      const std::lock_guard lock(mutex);
      if (outcomes.empty()) return std::nullopt;
      WriteOutcome outcome = std::move(outcomes.front());
      outcomes.pop_front();
      return outcome;
    }
    std::mutex mutex;
    std::deque<WriteOutcome> outcomes;
    asio::experimental::concurrent_channel<void(boost::system::error_code)> wake;
  };
  std::shared_ptr<Answers> answers_;
  std::deque<Clock::time_point> posted_;
};

struct Connection {
  files::ChannelTransport& transport;
  ClipChannelState& state;
  ClipChannelLinks& links;
  dp::ChannelReceiveBuffer buffer{dp::ChannelReceiveBuffer::RefusalLine::not_looked_for};
  std::optional<std::string> last_text{};
  std::optional<std::uint64_t> last_image_key{};
  std::uint32_t seen_clip_seq = 0;
  bool announced_transfer_active = false;
  std::optional<std::pair<Clock::time_point, std::uint64_t>> push_watch{};
  ClipboardWrites writes;
  // Texts taken from the agent: a write answered after a later text leaves
  // that text's echo marker standing.
  std::uint64_t texts_received = 0;

  void status(std::string text) const {
    if (links.events.status) links.events.status(std::move(text));
  }
  std::uint8_t caps() const { return links.stats.agent_capabilities.load(); }

  asio::awaitable<Status> send(ClipFrameType type, std::string_view payload) {
    auto frame = dp::encode_channel_frame(static_cast<std::uint8_t>(type),
                                          {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
    if (!frame) co_return Status(frame.failure());
    const std::string bytes(frame.value().begin(), frame.value().end());
    Status sent = co_await transport.send_binary(bytes);
    co_return sent;
  }

  // The outcomes of the clipboard writes that have answered, in their order.
  void apply_written() {
    while (auto outcome = writes.take()) (*outcome)(*this);
  }

  // Hands a write to the clipboard's thread. While as many as we queue are
  // unanswered, waits for them up to the oldest one's time limit; a write
  // that finds no room or no clipboard is logged after `failed`.
  asio::awaitable<void> write_clipboard(const char* failed, ClipboardWrites::Step step) {
    while (writes.unanswered() >= kMaxClipboardWrites) {
      const Clock::time_point until = *writes.awaited_until();
      if (Clock::now() >= until) {
        log::warn(kSessionTarget, std::string(failed) + "剪贴板操作超时");
        co_return;
      }
      asio::steady_timer limit(co_await asio::this_coro::executor, until);
      co_await (writes.wait() || limit.async_wait(asio::as_tuple(asio::use_awaitable)));
      apply_written();
    }
    if (!writes.post(links.clipboard, std::move(step)))
      log::warn(kSessionTarget, std::string(failed) + links.clipboard.missing());
  }

  // Batches that ended go onto the clipboard.
  asio::awaitable<void> write_finished() {
    std::vector<ClipBatches::Finished> ended = state.batches.take_finished();
    for (auto& finished : ended) {
      if (finished.top_level.empty()) {
        log::warn(kSessionTarget, "[clip] 这批 " + to_string(finished.total) + " 个文件一个都没拉到 → 不写本机剪贴板");
        continue;
      }
      static constexpr const char* kFailed = "[clip] 写 CF_HDROP 失败 → ";
      ClipboardWrites::Step step = [paths = finished.top_level, texts = texts_received, batch = finished.folder,
                                    &worker = links.clipboard](platform::Clipboard& clipboard) -> WriteOutcome {
        Status written = desk_clip::clipboard_write_file_list(clipboard, paths);
        if (written && batch) worker.keep_while_listed(batch);
        return [written, paths, texts](Connection& c) {
          if (!written) {
            log::warn(kSessionTarget, kFailed + written.error());
            return;
          }
          if (c.texts_received == texts) c.state.last_file_list = paths;
          log::info(kSessionTarget, "[clip] " + to_string(paths.size()) + " 个条目已写入本机 CF_HDROP");
        };
      };
      co_await write_clipboard(kFailed, std::move(step));
    }
  }

  // The agent's frames, one kind at a time; a frame that does not hold what
  // its kind needs is left out. No frame ends the connection.
  asio::awaitable<std::optional<ConnectionEnd>> on_frame(const dp::ChannelFrame& frame) {
    const std::string_view p(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size());
    switch (static_cast<ClipFrameType>(frame.type)) {
      case ClipFrameType::text: co_await on_text(p); break;
      case ClipFrameType::cursor_shape: on_cursor_shape(frame, p); break;
      case ClipFrameType::cursor_pos: on_cursor_pos(p); break;
      case ClipFrameType::caps: on_caps(p); break;
      case ClipFrameType::geometry: on_geometry(p); break;
      case ClipFrameType::file_list: co_await on_file_list(p); break;
      case ClipFrameType::image: co_await on_image(p); break;
      case ClipFrameType::session_end: on_session_end(p); break;
      default: break;  // ViewerReady, display modes and unknown types
    }
    co_return std::nullopt;
  }

  // The agent's text goes onto the clipboard; a write that reads back
  // otherwise is logged.
  asio::awaitable<void> on_text(std::string_view p) {
    if (!zembrik::is_utf8(p)) co_return;
    log::info(kSessionTarget, "[clip] 收到对端文本（" + to_string(zembrik::character_count(p)) + " 字符）");
    last_text = std::string(p);
    ++texts_received;
    state.last_file_list.reset();
    static constexpr const char* kFailed = "[clip] 写入本机剪贴板失败 → ";
    ClipboardWrites::Step step = [text = std::string(p)](platform::Clipboard& clipboard) -> WriteOutcome {
      Status written = desk_clip::write_clipboard_text(clipboard, text);
      const bool same = written && desk_clip::read_clipboard_text(clipboard) == text;
      return [written, same](Connection&) {
        if (!written)
          log::warn(kSessionTarget, kFailed + written.error());
        else if (!same)
          log::warn(kSessionTarget, "[clip] 写入本机剪贴板后**回读不一致**");
      };
    };
    co_await write_clipboard(kFailed, std::move(step));
  }

  // The agent's cursor picture: serial, size and hot spot, then its BGRA pixels.
  void on_cursor_shape(const dp::ChannelFrame& frame, std::string_view p) {
    if (p.size() < 12) return;
    const std::uint32_t width = u16_at(p, 4), height = u16_at(p, 6);
    if (!width || !height || p.size() - 12 < std::uint64_t{width} * height * 4) return;
    ++links.stats.curShapes;
    if (links.events.cursor_shape)
      links.events.cursor_shape(CursorShape{{frame.payload.begin() + 12, frame.payload.end()}, u32_at(p, 0), width,
                                            height, i16_at(p, 8), i16_at(p, 10)});
  }

  void on_cursor_pos(std::string_view p) {
    if (p.size() < 17 || !u16_at(p, 12) || !u16_at(p, 14)) return;
    ++links.stats.curPoses;
    if (links.events.cursor_pos)
      links.events.cursor_pos(CursorPosition{u32_at(p, 0), static_cast<std::int32_t>(u32_at(p, 4)),
                                             static_cast<std::int32_t>(u32_at(p, 8)), u16_at(p, 12), u16_at(p, 14),
                                             p[16] != 0, p.size() >= 18 && p[17] != 0});
  }

  // The agent's build, its capability bits and whether its picture goes unencrypted.
  void on_caps(std::string_view p) {
    if (p.size() < 4) return;
    links.stats.agent_build = u32_at(p, 0);
    links.stats.agent_capabilities = p.size() > 4 ? static_cast<std::uint8_t>(p[4]) : 0;
    links.stats.agent_picture_unencrypted = p.size() > 5 && (static_cast<std::uint8_t>(p[5]) & 0x08) != 0;
  }

  // A geometry report is logged and kept when it differs from the last one.
  void on_geometry(std::string_view p) {
    auto report = parse_geometry_report(p);
    if (!report) return;
    if (state.geometry == report) return;
    state.geometry = report;
    log::info(kSessionTarget, geometry_line(*report));
    links.stats.set_geometry(agent_geometry(*report));
  }

  // The agent's file list starts a batch that pulls its files.
  asio::awaitable<void> on_file_list(std::string_view p) {
    auto entries = desk_clip::parse_file_list(p);
    if (!entries) {
      log::warn(kSessionTarget, "[clip] 文件清单格式不对 → 忽略（两端版本不一致？）");
      co_return;
    }
    if (!(caps() & 2)) {
      log::warn(kSessionTarget, "[clip] 对端没声明文件能力却发来清单 → 忽略");
      co_return;
    }
    if (state.batches.start(*entries, unix_ms_now(), Clock::now())) last_text.reset();
    co_await write_finished();
  }

  // The agent's PNG picture goes onto the clipboard; its read-back key marks our own change.
  asio::awaitable<void> on_image(std::string_view p) {
    if (!(caps() & 4)) {
      log::warn(kSessionTarget, "[clip] 对端没声明图片能力却发来图片 → 忽略");
      co_return;
    }
    static constexpr const char* kFailed = "[clip] 图片写入本机剪贴板失败 → ";
    ClipboardWrites::Step step = [png = std::string(p),
                                  texts = texts_received](platform::Clipboard& clipboard) -> WriteOutcome {
      Result<desk_clip::ClipImageSize> size = desk_clip::write_clipboard_image_png(clipboard, png);
      return [size, bytes = png.size(), texts](Connection& c) {
        if (!size) {
          log::warn(kSessionTarget, kFailed + size.error());
          return;
        }
        log::info(kSessionTarget, "[clip] 收到对端一张图（" + to_string(size.value().width) + "x" +
                                      to_string(size.value().height) + "，PNG " + to_string(bytes) + " 字节）" +
                                      std::string(53, ' ') + "→ 已写入本机 CF_DIB");
        c.last_image_key = size.value().read_back_hash;
        if (c.texts_received == texts) c.last_text.reset();
      };
    };
    co_await write_clipboard(kFailed, std::move(step));
  }

  void on_session_end(std::string_view p) {
    const auto [reason, text] = session_end_of(p);
    log::info(kSessionTarget, "[clip] 被控端告知会话结束：" + text);
    if (links.events.session_end) links.events.session_end(reason, text);
  }

  asio::awaitable<std::optional<ConnectionEnd>> on_local_change(const LocalClip& clip) {
    static constexpr const char* kEcho = "[clip] 这次变化是我自己写进去的（回环）→ 不推回对端";
    // What was offered before is no longer on the clipboard; a new file list
    // offers its own.
    links.file_cells.offered_files.clear();
    if (clip.paths) {
      if (state.last_file_list == clip.paths) {
        state.last_file_list.reset();
        log::info(kSessionTarget, kEcho);
        co_return std::nullopt;
      }
      if (!(caps() & 2)) {
        log::info(kSessionTarget, "[clip] 对端没声明文件能力 → 本机这批文件不推");
        co_return std::nullopt;
      }
      std::vector<std::string> kept;
      for (const auto& path : *clip.paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) kept.push_back(path);
      }
      if (kept.empty()) {
        log::warn(kSessionTarget, "[clip] 本机剪贴板里的路径一个都不存在 → 不推");
        co_return std::nullopt;
      }
      state.last_file_list = kept;
      last_text.reset();
      const auto entries = desk_clip::collect_clip_file_entries(kept);
      std::vector<std::string> sources;
      for (const auto& entry : entries) sources.push_back(entry.source_path);
      links.file_cells.offered_files.replace(std::move(sources));
      log::info(kSessionTarget, "[clip] 本机复制了 " + to_string(kept.size()) + " 个条目（展开成 " +
                                    to_string(entries.size()) + " 个）→ 推清单（对端 agent build " +
                                    build_text(links.stats.agent_build) + "）");
      const std::string list = desk_clip::file_list_text(entries);
      if (Status sent = co_await send(ClipFrameType::file_list, list); !sent)
        co_return ConnectionEnd{ChannelEnd::broken, "推清单写失败（" + sent.error() + "）"};
      push_watch = {Clock::now(), links.file_cells.peer_file_gets.load()};
      co_return std::nullopt;
    }
    if (clip.text) {
      if (last_text == clip.text) {
        last_text.reset();
        log::info(kSessionTarget, kEcho);
        co_return std::nullopt;
      }
      last_text = clip.text;
      state.last_file_list.reset();
      if (Status sent = co_await send(ClipFrameType::text, *clip.text); !sent)
        co_return ConnectionEnd{ChannelEnd::broken, "推文本写失败（" + sent.error() + "）"};
      co_return std::nullopt;
    }
    if (!clip.png_failure.empty()) log::warn(kSessionTarget, clip.png_failure);
    if (!clip.png) co_return std::nullopt;
    const std::uint64_t key = dp::clip_image_hash(*clip.png);
    if (last_image_key == key) {
      last_image_key.reset();
      log::info(kSessionTarget, "[clip] 这次图片变化是我自己写进去的（回环）→ 不推回对端");
      co_return std::nullopt;
    }
    if (!(caps() & 4)) {
      log::info(kSessionTarget, "[clip] 对端采集器没声明图片能力 → 本机这张图不推");
      co_return std::nullopt;
    }
    if (clip.png->size() > dp::kMaxClipImageBytes) {
      log::warn(kSessionTarget, "[clip] 这张图 PNG " + to_string(clip.png->size()) + " 字节，超过上限 " +
                                    to_string(dp::kMaxClipImageBytes) + " → 不推（可以存成文件再复制）");
      co_return std::nullopt;
    }
    last_image_key = key;
    last_text.reset();
    state.last_file_list.reset();
    log::info(kSessionTarget, "[clip] 本机复制了一张图（PNG " + to_string(clip.png->size()) + " 字节）→ 推给对端");
    if (Status sent = co_await send(ClipFrameType::image, *clip.png); !sent)
      co_return ConnectionEnd{ChannelEnd::broken, "推图片写失败（" + sent.error() + "）"};
    co_return std::nullopt;
  }

  asio::awaitable<std::optional<ConnectionEnd>> on_tick() {
    const auto now = Clock::now();
    state.batches.tick(now, links.file_cells.file_receive_active.load());
    co_await write_finished();
    const bool active = state.batches.active();
    if (active != announced_transfer_active) {
      announced_transfer_active = active;
      links.cells.clip_transfer_active = active;
      log::info(kSessionTarget, std::string("[clip] 文件传输") + (active ? "开始" : "结束") + " → 画面画质" +
                                    (active ? "临时压到「文件优先」（12fps/600Kbps）" : "恢复用户档位") +
                                    "（给 file 让出上行）");
    }
    if (push_watch) {
      const std::uint64_t gets = links.file_cells.peer_file_gets.load();
      if (gets != push_watch->second) {
        log::info(kSessionTarget, "[clip] 推清单后对端来拉了（file_gets " + to_string(push_watch->second) + " → " +
                                      to_string(gets) + "）");
        push_watch.reset();
      } else if (now - push_watch->first >= kPushWatch) {
        const double seconds = std::chrono::duration<double>(now - push_watch->first).count();
        char text[32];
        std::snprintf(text, sizeof text, "%.3fs", seconds);
        log::warn(kSessionTarget, std::string("[clip] 推清单 ") + text +
                                      " 后对端一个 GET 都没发 （疑似对端采集器太旧或其 file 通道没起来；对端 agent build " +
                                      build_text(links.stats.agent_build) + "）→ 复制到对方不会生效，需在对端装新版");
        push_watch.reset();
      }
    }
    // Polled by the change count alone; a change is read once the writes
    // handed over before it have answered, so that our own is known.
    apply_written();
    const std::optional<std::uint32_t> number = links.clipboard.changes();
    if (!number || *number == seen_clip_seq) co_return std::nullopt;
    if (const auto until = writes.awaited_until(); until && now < *until) co_return std::nullopt;
    const std::uint32_t seen = seen_clip_seq;
    std::function<LocalClip(platform::Clipboard&)> step = [seen](platform::Clipboard& clipboard) {
      LocalClip read;
      read.number = clipboard.changes();
      if (read.number == seen) return read;
      read.paths = desk_clip::read_clipboard_file_paths(clipboard);
      if (read.paths && read.paths->empty()) read.paths.reset();
      if (!read.paths) read.text = desk_clip::read_clipboard_text(clipboard);
      if (!read.paths && !read.text) read.png = desk_clip::read_clipboard_image_png(clipboard, &read.png_failure);
      return read;
    };
    std::optional<LocalClip> clip = co_await on_clipboard<LocalClip>(links.clipboard, std::move(step));
    if (!clip || clip->number == seen_clip_seq) co_return std::nullopt;
    if (!clip->paths && !clip->text && !clip->png) co_return std::nullopt;  // looked at again next tick
    seen_clip_seq = clip->number;
    std::optional<ConnectionEnd> end = co_await on_local_change(*clip);
    co_return end;
  }
};

}  // namespace

asio::awaitable<ConnectionEnd> run_clip_connection(files::ChannelTransport& transport, ClipChannelState& state,
                                                   ClipChannelLinks& links) {
  const auto ready = dp::encode_channel_frame(static_cast<std::uint8_t>(ClipFrameType::viewer_ready), {});
  const std::string ready_bytes(ready.value().begin(), ready.value().end());
  Status ready_sent = co_await transport.send_binary(ready_bytes);
  if (!ready_sent) co_return ConnectionEnd{ChannelEnd::broken, ready_sent.error()};
  // Only files offered on this connection are served, and only while it lasts.
  struct OffersEnd {
    desk_clip::OfferedFiles& offers;
    ~OffersEnd() { offers.clear(); }
  } offers_end{links.file_cells.offered_files};
  const auto executor = co_await asio::this_coro::executor;
  Connection c{transport,
               state,
               links,
               dp::ChannelReceiveBuffer(dp::ChannelReceiveBuffer::RefusalLine::not_looked_for),
               {},
               {},
               0,
               false,
               {},
               ClipboardWrites(executor),
               0};
  c.status("剪贴板通道：已连接·双向");
  log::info(kSessionTarget, "[clip] 通道已连接（双向：本机↔对端的文本/清单/光标都走这一条）");
  c.announced_transfer_active = state.batches.active();
  if (!state.batches.active()) state.last_file_list.reset();
  // What stands on the clipboard at connect is not pushed: its change count
  // now, before any frame of the agent is written there, is what the polls
  // compare with. It is read without waiting for the clipboard's thread, so
  // the agent's frames are taken at once.
  c.seen_clip_seq = links.clipboard.changes().value_or(0);
  asio::steady_timer tick(executor);
  auto next_tick = Clock::now();
  for (;;) {
    if (links.stopped && links.stopped()) co_return ConnectionEnd{ChannelEnd::stopped, {}};
    while (auto result = links.pulls.take_result()) state.batches.on_result(*result, Clock::now());
    c.apply_written();
    co_await c.write_finished();
    tick.expires_at(next_tick);
    auto event = co_await (transport.receive() || tick.async_wait(asio::as_tuple(asio::use_awaitable)) ||
                           links.pulls.wait_result() || c.writes.wait());
    std::optional<ConnectionEnd> end;
    if (event.index() == 1) {
      next_tick += kClipTick;  // ticks due while busy follow one another
      end = co_await c.on_tick();
    } else if (event.index() == 0) {
      auto& received = std::get<0>(event);
      if (!received) co_return ConnectionEnd{ChannelEnd::broken, "连接已被对端关闭"};
      ws::WsMessage& message = received.value();
      if (message.kind == ws::WsMessage::Kind::close) co_return ConnectionEnd{ChannelEnd::broken, "连接已被对端关闭"};
      if (message.kind == ws::WsMessage::Kind::text) {
        if (auto refusal = session::check_relay_refusal(message.payload)) {
          const std::string reason = session::refusal_reason(*refusal);
          c.status("剪贴板通道不可用：" + reason + "（画面和操作不受影响）");
          co_return ConnectionEnd{ChannelEnd::refused, reason};
        }
      } else if (message.kind == ws::WsMessage::Kind::binary) {
        c.buffer.append({reinterpret_cast<const std::uint8_t*>(message.payload.data()), message.payload.size()});
        for (;;) {
          auto taken = c.buffer.take();
          auto* frame = std::get_if<dp::ChannelFrame>(&taken);
          if (!frame) break;
          if ((end = co_await c.on_frame(*frame))) break;
        }
      }
    }
    if (end) co_return *end;
  }
}

asio::awaitable<void> run_clip_channel(files::ChannelOpener open, ClipChannelLinks links) {
  const auto executor = co_await asio::this_coro::executor;
  auto staging = desk_clip::StagingRoot::open(files::kViewerProgramId);
  if (!staging) log::warn(kSessionTarget, "[clip] 暂存文件夹不可用 → " + staging.error() + "（被控端复制的文件收不了）");
  ClipChannelState state{400,
                         ClipBatches([&links](files::FilePullRequest request) { links.pulls.send_request(std::move(request)); },
                                     staging ? staging.value() : nullptr,
                                     [&links](std::string text) {
                                       if (links.events.status) links.events.status(std::move(text));
                                     }),
                         std::nullopt, std::nullopt};
  for (;;) {
    ConnectionEnd end;
    auto transport = co_await open();
    if (!transport)
      end = {ChannelEnd::broken, std::string(zembrik::trim_white_space(transport.error()))};
    else
      end = co_await run_clip_connection(*transport.value(), state, links);
    if (end.how == ChannelEnd::stopped) co_return;
    if (end.how == ChannelEnd::refused) {
      log::warn(kSessionTarget, "[clip] 中继拒绝（" + end.reason + "）→ 重试也是同样的结果，本轮不再重连");
      co_return;
    }
    log::warn(kSessionTarget, "[clip] 通道断了（" + end.reason + "）→ " + to_string(state.reconnect_delay_ms) +
                                  "ms 后重连（不按次数封顶）");
    if (links.events.status) links.events.status("剪贴板通道：断开重连中（画面和操作不受影响）");
    asio::steady_timer wait(executor, std::chrono::milliseconds(state.reconnect_delay_ms));
    co_await wait.async_wait(asio::as_tuple(asio::use_awaitable));
    state.reconnect_delay_ms = files::next_reconnect_delay(state.reconnect_delay_ms);
    if (links.stopped && links.stopped()) co_return;
  }
}

}  // namespace corvix::viewer::clip
