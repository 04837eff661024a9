#include "service/rogue_client.h"

#include <cstdio>

#include "platform/local_socket.h"
#include "service/pipe_line.h"
#include "service/service_pipe.h"

namespace quenlo::service {

namespace {

// How long the service may take to answer the rogue's HELLO.
constexpr std::chrono::seconds kAnswerLimit{10};

}  // namespace

void rogue_pipe_test(const std::filesystem::path& folder, std::string_view token, std::ostream& out) {
  out << "── 冒充客户端（鉴权负向测试）──\n";
  out << "   使用的令牌：" << token << "\n";
  for (std::size_t variant = 0; variant < kPipeVariants.size(); ++variant) {
    const std::string head = "  变体 " + std::to_string(variant) + " [" + std::string(kPipeVariants[variant].label) + "]：";
    int code = 0;
    auto connected = platform::connect_local(folder / std::string(kPipeVariants[variant].socket_name), &code);
    if (!connected) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(code));
      out << head << "连不上 " << hex << "（服务没在跑也是这个结果）\n";
      continue;
    }
    out << head << "连上了（说明 SDDL 允许连，鉴权才是唯一的门）\n";
    const int fd = connected.value().get();
    if (!write_line(fd, "HELLO pid=99999 session=0 token=" + std::string(token))) {
      out << "     写入失败 → 管道对我是只读的，连门都没摸到\n";
      continue;
    }
    LineReader reader(fd);
    const auto answer = reader.read_line(std::chrono::steady_clock::now() + kAnswerLimit);
    const bool answered = answer.outcome == LineReader::Outcome::line;
    out << "     服务回：" << (answered ? answer.text : std::string("（没回话，直接断开）")) << "\n";
    (void)write_line(fd, "STAT seq=1 prog=999999 frames=0 empty=0 timeouts=0 lost=0");
    out << (answered && answer.text.starts_with("DENY") ? "     ✓ 被挡住了（收到 DENY）\n"
                                                        : "     ✗ 没有被明确拒绝 —— 鉴权可能没生效，去查服务日志\n");
  }
  out << "\n对照：服务日志里应该出现「鉴权失败，拒收并断开」，\n";
  out << "      且 HB_COUNT /  heartbeat 计数不应因这次连接而增加。\n";
}

}  // namespace quenlo::service
