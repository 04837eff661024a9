#include "window/tick_wakes.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/log.h"
#include "log_targets.h"

namespace corvix::viewer {
namespace {

namespace log = zembrik::log;

constexpr int kTimerPump = 2;
// The loop looks at the window at least this often, whatever wakes it.
constexpr int kPollLimitMs = 1000;

// A periodic timer descriptor; -1 when it cannot be made.
int periodic_timer(std::chrono::milliseconds period) {
  const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0) return -1;
  itimerspec spec{};
  spec.it_interval.tv_sec = period.count() / 1000;
  spec.it_interval.tv_nsec = (period.count() % 1000) * 1'000'000;
  spec.it_value = spec.it_interval;
  if (::timerfd_settime(fd, 0, &spec, nullptr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool drain_timer(int fd) {
  std::uint64_t expirations = 0;
  return fd >= 0 && ::read(fd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations);
}

}  // namespace

TickWakes::TickWakes(std::shared_ptr<PumpSignal> pump)
    : pump_(std::move(pump)), pump_timer_(periodic_timer(kPumpPeriod)), title_timer_(periodic_timer(kTitlePeriod)) {
  if (pump_timer_ >= 0)
    log::info(kWinTarget, "[定时器] 呈现节拍已装上：id=" + std::to_string(kTimerPump) + "，每 " +
                              std::to_string(kPumpPeriod.count()) + "ms 叫醒一次消息泵");
  else
    log::error(kWinTarget, "[定时器] SetTimer(TIMER_PUMP=" + std::to_string(kTimerPump) + ", " +
                               std::to_string(kPumpPeriod.count()) + "ms) 失败 —— 呈现节拍只能靠解码 kick 和 " +
                               std::to_string(kTitlePeriod.count()) + "ms 的标题定时器，鼠标一移出窗口画面就会掉到 2Hz");
}

TickWakes::~TickWakes() {
  for (const int fd : {pump_timer_, title_timer_})
    if (fd >= 0) ::close(fd);
}

zembrik::Result<Wake> TickWakes::wait(int x_fd, bool events_queued) {
  pollfd fds[4] = {{x_fd, POLLIN, 0}, {pump_->fd(), POLLIN, 0}, {pump_timer_, POLLIN, 0}, {title_timer_, POLLIN, 0}};
  if (!events_queued && ::poll(fds, 4, kPollLimitMs) < 0 && errno != EINTR)
    return zembrik::Error{std::string("poll 失败：") + std::strerror(errno)};
  Wake wake;
  wake.pumped = pump_->take();
  // Both timers are drained, whichever fired.
  const bool pump_timed = drain_timer(pump_timer_);
  const bool title_timed = drain_timer(title_timer_);
  wake.timed = pump_timed || title_timed;
  return wake;
}

}  // namespace corvix::viewer
