#include "stream/stream_dump.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "log_targets.h"

namespace corvix::viewer::stream {
namespace {


std::uint64_t unix_ms() {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return since.count() > 0 ? static_cast<std::uint64_t>(since.count()) : 0;
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote <= 0) {
      if (wrote < 0 && errno == EINTR) continue;
      return;  // the dump never affects the stream
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

platform::UniqueFd create_private(const std::filesystem::path& path) {
  return platform::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// The stamp of "stream_<stamp>.<anything>", an optional "+" then digits.
std::optional<std::uint64_t> stamp_of(std::string_view name) {
  if (!name.starts_with("stream_")) return std::nullopt;
  name.remove_prefix(7);
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view digits = name.substr(0, dot);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::size_t prune_recordings(const std::filesystem::path& data_dir, std::size_t keep) {
  std::error_code error;
  std::map<std::uint64_t, std::vector<std::filesystem::path>> by_stamp;
  for (std::filesystem::directory_iterator it(data_dir, error), end; !error && it != end; it.increment(error))
    if (const auto stamp = stamp_of(it->path().filename().string())) by_stamp[*stamp].push_back(it->path());
  if (error || by_stamp.size() <= keep) return 0;
  std::size_t condemned = by_stamp.size() - keep;
  std::size_t deleted = 0;
  for (auto it = by_stamp.begin(); condemned > 0; ++it, --condemned)
    for (const auto& path : it->second) {
      std::error_code ignored;
      const auto status = std::filesystem::symlink_status(path, ignored);
      if (std::filesystem::is_regular_file(status) && std::filesystem::remove(path, ignored)) ++deleted;
    }
  zembrik::log::warn(kViewerTarget, "[desk-view] 301 落盘清理：删掉 " + std::to_string(deleted) + " 个旧码流文件（每会话只留最近 " +
                                  std::to_string(keep) + " 份）");
  return deleted;
}

std::optional<StreamDump> StreamDump::open(const std::filesystem::path& data_dir) {
  std::error_code error;
  if (data_dir.empty() || !std::filesystem::exists(data_dir / "dump_stream.flag", error)) return std::nullopt;
  prune_recordings(data_dir, kKeptRecordings);
  const std::string stamp = std::to_string(unix_ms());
  auto raw_path = data_dir / ("stream_" + stamp + ".h264");
  auto raw = create_private(raw_path);
  if (!raw) return std::nullopt;
  auto idx = create_private(data_dir / ("stream_" + stamp + ".idx"));
  if (!idx) return std::nullopt;
  write_all(idx.get(), "# unix_ms,bytes,key,verdict  (270 控制端收到的码流索引)\n");
  zembrik::log::warn(kViewerTarget, "[desk-view] 270 码流落盘已开启：" + raw_path.string() + "（同名 .idx 是逐 AU 判决）");
  return StreamDump(std::move(raw_path), std::move(raw), std::move(idx));
}

void StreamDump::append(std::span<const std::uint8_t> bytes) {
  write_all(raw_.get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void StreamDump::index(std::size_t bytes, bool is_key, std::string_view verdict) {
  write_all(idx_.get(), std::to_string(unix_ms()) + "," + std::to_string(bytes) + "," + (is_key ? "1" : "0") + "," +
                            std::string(verdict) + "\n");
}

}  // namespace corvix::viewer::stream
