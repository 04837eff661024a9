#include "service/agent_pipe_client.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <optional>
#include <thread>

#include "platform/local_socket.h"
#include "service/pipe_line.h"
#include "service/service_pipe.h"

namespace quenlo::service {

namespace {

std::string hex_code(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(code));
  return text;
}

bool bytes_waiting(int fd) {
  int waiting = 0;
  return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

}  // namespace

void run_agent_pipe_client(const AgentPipeClientConfig& config, AgentSignals& signals,
                           const std::function<void(std::string_view)>& log) {
  log("── IPC 通道探测（两种安全描述符）──");
  std::optional<platform::UniqueFd> kept;
  std::filesystem::path kept_path;
  for (std::size_t variant = 0; variant < kPipeVariants.size(); ++variant) {
    const std::string head = "  变体 " + std::to_string(variant) + " [" + std::string(kPipeVariants[variant].label) + "]：";
    const auto path = config.folder / std::string(kPipeVariants[variant].socket_name);
    int code = 0;
    auto connected = platform::connect_local(path, &code);
    if (!connected) {
      log(head + "连接 ✗ " + hex_code(code) + " " + connected.error());
      continue;
    }
    const bool written = write_line(connected.value().get(), "PROBE pid=" + std::to_string(config.pid) + " variant=" +
                                                                  std::to_string(variant) + " token=" + config.token)
                             .ok();
    log(head + "连接 ✓，写入 " + (written ? "✓" : "✗ —— 拿到的可能是只读访问，完整性级别把写挡住了"));
    if (written && !kept) {
      kept = std::move(connected).value();
      kept_path = path;
    }
  }
  if (!kept) {
    log("IPC 两个变体都不可用 → 无通道继续（服务侧会按心跳超时判定）");
    return;
  }
  const int fd = kept->get();
  log("IPC 采用 " + kept_path.string() + " 建立长连接");
  (void)write_line(fd, "HELLO pid=" + std::to_string(config.pid) + " session=" + std::to_string(config.session) +
                           " token=" + config.token);

  LineReader reader(fd);
  std::uint32_t seq = 0;
  bool hang_told = false;
  bool freeze_told = false;
  for (;;) {
    if (signals.fault_hang.load()) {
      if (!hang_told) log("故障注入生效：停止上报，也不再响应任何指令（模拟进程卡死）");
      hang_told = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    ++seq;
    const auto& c = signals.counters;
    const std::uint32_t frames = c.frames.load(), empty = c.empty.load(), timeouts = c.timeouts.load(),
                        lost = c.lost.load();
    if (signals.fault_freeze.load() && !freeze_told) {
      log("故障注入生效：停止抓帧，但心跳照发（模拟会话切换后卡在旧会话里）");
      freeze_told = true;
    }
    const std::uint32_t prog = frames + empty + timeouts + lost;
    if (!write_line(fd, "STAT seq=" + std::to_string(seq) + " prog=" + std::to_string(prog) + " frames=" +
                            std::to_string(frames) + " empty=" + std::to_string(empty) + " timeouts=" +
                            std::to_string(timeouts) + " lost=" + std::to_string(lost))) {
      log("IPC 写入失败 → 通道已断，停止上报");
      return;
    }
    if (reader.has_buffered() || bytes_waiting(fd)) {
      const auto read = reader.read_line(std::chrono::steady_clock::now() + config.interval);
      if (read.outcome == LineReader::Outcome::line) {
        log("IPC 收到指令：" + read.text);
        if (read.text.starts_with("STOP")) {
          (void)write_line(fd, "BYE reason=stop");
          signals.stop_requested.store(true);
          return;
        }
        if (read.text.starts_with("KEYFRAME")) (void)write_line(fd, "ACK keyframe");
      }
    }
    std::this_thread::sleep_for(config.interval);
  }
}

}  // namespace quenlo::service
