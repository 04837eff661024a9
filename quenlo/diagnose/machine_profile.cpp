#include "diagnose/machine_profile.h"

#include <sys/utsname.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "capture/number_text.h"
#include "capture/picture_checks.h"
#include "diagnose/diagnostic_support.h"
#include "diagnose/x11_screen.h"
#include "encode/encoder_diagnostics.h"

namespace quenlo::diagnose {

namespace {

using cap::fixed_text;

// System files are read only this far.
constexpr std::size_t kSystemFileLimit = 256 * 1024;

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\"");
  const auto last = text.find_last_not_of(" \t\"\r\n");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The value after "key" and the separator on the first line that begins with
// key; empty when there is none.
std::string system_value(const char* path, std::string_view key, char separator) {
  std::ifstream file(path);
  std::string line;
  std::size_t read = 0;
  while (read < kSystemFileLimit && std::getline(file, line)) {
    read += line.size() + 1;
    if (!line.starts_with(key)) continue;
    const auto at = line.find(separator, key.size());
    if (at != std::string::npos && trimmed(line.substr(key.size(), at - key.size())).empty())
      return trimmed(line.substr(at + 1));
  }
  return "";
}

std::optional<std::uint64_t> kilobytes(std::string_view text) {
  std::uint64_t value = 0;
  bool any = false;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    any = true;
  }
  return any ? std::optional(value) : std::nullopt;
}

void system_section(const SessionFacts& session, std::ostream& out) {
  out << "【系统】\n" << "  Windows: not supported on this platform\n";
  utsname names{};
  const std::string release = ::uname(&names) == 0 ? std::string(names.sysname) + " " + names.release : "";
  out << "  系统: " << system_value("/etc/os-release", "PRETTY_NAME", '=') << "（" << release << "）\n"
      << "  CPU: " << system_value("/proc/cpuinfo", "model name", ':') << '\n';
  const auto total = kilobytes(system_value("/proc/meminfo", "MemTotal", ':'));
  const auto available = kilobytes(system_value("/proc/meminfo", "MemAvailable", ':'));
  if (total && available) out << "  内存: 总 " << *total / 1024 << " MB，当前可用 " << *available / 1024 << " MB\n";
  out << profile_session_line(session) << '\n';
}

struct ChosenOutput {
  std::uint32_t output = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// 12 acquisitions of 300 ms; the best share of the first three new frames.
// The capture is usable when one of them shows anything that is not black:
// a dark desktop with a few windows is a working capture too.
std::optional<ChosenOutput> capture_trial(std::uint32_t o, cap::OutputCapture& capture, std::ostream& out) {
  const cap::ModeSize mode = capture.mode();
  std::uint32_t frames = 0;
  double share = -1;
  bool content = false;  // a picture of the first three shows anything at all
  for (int attempt = 0; attempt < 12; ++attempt) {
    const cap::AcquireOutcome outcome = capture.acquire_next_frame(300);
    const cap::CapturedPicture* picture = new_content(outcome);
    if (!picture || ++frames > 3) continue;
    share = std::max(share, cap::nonblack_ratio(picture->pixels, picture->stride, picture->width, picture->height));
    content = content || cap::any_nonblack(picture->pixels, picture->stride, picture->width, picture->height);
  }
  const bool usable = frames > 0 && content;
  out << "  适配0/输出" << o << "  " << mode.width << "x" << mode.height << "  → 抓到 " << frames << "/12 帧，首帧非黑 "
      << fixed_text(share * 100, 2) << "%  "
      << (frames == 0 ? "✗ 抓不到帧" : usable ? "✓ 可用" : "✗ 能抓但画面是黑的（多半是选错显卡或屏幕锁着）") << '\n';
  if (!usable) return std::nullopt;
  return ChosenOutput{o, mode.width, mode.height};
}

}  // namespace

zembrik::Status machine_profile(const SessionFacts& session, std::ostream& out) {
  out << "════ 远程测机画像 ════\n\n";
  system_section(session, out);

  out << "\n【显卡】\n";
  auto screen = X11Screen::open();
  auto source = cap::X11OutputSource::from_environment();
  if (screen && source) {
    out << "  [#0] X11 display " << screen.value()->display_name() << "  vendor=" << screen.value()->vendor()
        << "  深度 " << screen.value()->depth() << "  " << screen.value()->width() << "x" << screen.value()->height()
        << '\n'
        << "  X 扩展:";
    for (const char* name : {"MIT-SHM", "DAMAGE", "RANDR", "XFIXES", "XTEST"})
      out << "  " << name << (screen.value()->has_extension(name) ? " ✓" : " ✗");
    out << '\n';
  } else {
    out << "  X11 显示不可用：" << (screen ? source.error() : screen.error()) << '\n';
  }

  // Opened once for the list and again for the trials, as separate captures.
  std::uint32_t outputs = 0;
  out << "\n【显示器】\n";
  if (screen && source)
    for (; outputs < kMaxOutputs; ++outputs) {
      auto capture = source.value()->open_x11_output(outputs);
      if (!capture) break;
      const cap::DesktopRect rect = capture.value()->monitor();
      out << "  [适配0 输出" << outputs << "] " << screen.value()->display_name() << "." << outputs << "  "
          << rect.right - rect.left << "x" << rect.bottom - rect.top << " @ (" << rect.left << "," << rect.top
          << ")  已接入桌面\n";
    }

  out << "\n【抓屏可行性】（逐个 adapter×output 试，判定标准是帧里有非黑像素）\n";
  std::optional<ChosenOutput> chosen;
  for (std::uint32_t o = 0; o < outputs; ++o) {
    auto capture = source.value()->open_output(o);
    if (!capture) {
      out << "  适配0/输出" << o << "  → DuplicateOutput 失败 0x00000000\n";
      continue;
    }
    auto usable = capture_trial(o, *capture.value(), out);
    if (usable && !chosen) chosen = usable;
  }

  out << "\n【编码器】\n";
  const std::uint32_t width = chosen ? chosen->width : 1920;
  const std::uint32_t height = chosen ? chosen->height : 1080;
  if (auto census = enc::encoder_census(width, height, diagnostic_places(out)); !census) return census;
  out << "\n════ 画像结束：抓屏 "
      << (chosen ? "可用（适配0/输出" + std::to_string(chosen->output) + "）" : std::string("不可用"))
      << "，编码见上 ════\n";
  return {};
}

}  // namespace quenlo::diagnose
