#include "rdp/clip/clip_file_relay.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/data_dir.h"
#include "rdp/clip/relay_folder.h"
#include "rdp/clip/file_list.h"
#include "platform/clipboard.h"

namespace corvix::rdp::clip {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPoll = 100ms;
constexpr auto kSettle = 500ms;
constexpr auto kReadLimit = 1000ms;
constexpr std::size_t kMaxListBytes = std::size_t{1} << 20;
constexpr off_t kLogLimit = 2 * 1024 * 1024;

bool switched_off() {
  const char* value = std::getenv("ZEMBRIK_RDP_BRIDGE");
  return value && (std::string_view(value) == "0" || std::string_view(value) == "false");
}

std::string joined(const std::filesystem::path& folder, const std::string& relative) {
  return (folder / relative).string();
}

// One settled change: the list on the clipboard, renamed and offered again
// when it names only files of the relay folder.
class Batch {
 public:
  Batch(platform::Clipboard& clipboard, std::filesystem::path folder, int wake_fd)
      : clipboard_(clipboard), folder_(std::move(folder)), wake_fd_(wake_fd) {}

  void run() {
    const auto text = clipboard_.read(platform::Clipboard::Format::file_list, kMaxListBytes, kReadLimit, wake_fd_);
    if (!text) return;
    const auto listed = parse_uri_list(*text);
    if (!listed || listed->empty()) return;
    std::vector<std::string> entries;
    for (const std::string& path : *listed) {
      auto relative = relative_to_folder(path, folder_.string());
      if (!relative) return;  // ordinary local files are never touched
      entries.push_back(std::move(*relative));
    }
    auto opened = RelayFolder::open(folder_);
    if (!opened) return;
    rename_copies(opened.value(), entries);

    std::vector<std::string> final_list;
    for (const std::string& entry : without_nested(entries)) final_list.push_back(joined(folder_, entry));
    const bool changed = final_list != *listed;
    relay_log("[bridge] CF_HDROP " + std::to_string(listed->size()) + " entries -> " +
               std::to_string(final_list.size()) + " (rename+dedup), changed=" + (changed ? "true" : "false"));
    for (const std::string& path : *listed) relay_log("[bridge]   in:  " + path);
    if (!changed) {
      relay_log("[bridge]   -> already clean, skip");
      return;
    }
    for (const std::string& path : final_list) relay_log("[bridge]   out: " + path);
    const Status offered = clipboard_.offer({{platform::Clipboard::Format::file_list, uri_list_text(final_list)}});
    if (offered)
      relay_log("[bridge] rewrite CF_HDROP ok");
    else
      relay_log("[bridge] rewrite CF_HDROP failed: " + offered.error());
  }

 private:
  void rename_copies(const RelayFolder& folder, std::vector<std::string>& entries) {
    std::vector<bool> clean_existed;
    for (const std::string& entry : entries) {
      const auto clean = strip_copy_suffix(entry);
      clean_existed.push_back(clean && folder.kind(*clean) != Kind::none);
    }
    for (const std::size_t i : shortest_first(entries)) {
      const std::string old = entries[i];
      const auto clean = strip_copy_suffix(old);
      if (!clean) continue;
      if (!clean_existed[i]) {
        relay_log("[bridge]   skip (clean name absent before normalization, `_N` is part of the real name): " +
                   joined(folder_, old));
        continue;
      }
      const bool folders = folder.kind(old) == Kind::folder && folder.kind(*clean) == Kind::folder;
      const Status renamed = folders ? folder.merge(old, *clean) : folder.move(old, *clean);
      if (!renamed) {
        relay_log("[bridge]   rename failed, keep as-is: " + joined(folder_, old));
        continue;
      }
      relay_log("[bridge]   rename/merge: " + joined(folder_, old) + " -> " + joined(folder_, *clean));
      entries[i] = *clean;
      rewrite_below(entries, old, *clean);
    }
  }

  platform::Clipboard& clipboard_;
  std::filesystem::path folder_;
  int wake_fd_;
};

// Empties the folder unless the clipboard still lists files from it.
void purge_unless_offered(platform::Clipboard& clipboard, const std::filesystem::path& folder, int wake_fd) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if (const auto text = clipboard.read(platform::Clipboard::Format::file_list, kMaxListBytes, kReadLimit, wake_fd))
    if (const auto listed = parse_uri_list(*text))
      for (const std::string& path : *listed)
        if (relative_to_folder(path, folder.string())) {
          relay_log("[purge] skip: clipboard still holds an unpasted remote selection");
          return;
        }
  if (const Status purged = purge_folder(folder); purged)
    relay_log("[purge] cleared " + folder.string());
  else
    relay_log("[purge] remove_dir_all failed (" + folder.string() + "): " + purged.error());
}

}  // namespace

std::filesystem::path relay_folder(const std::filesystem::path& private_base) {
  return private_base / kRelayFolderName;
}

void relay_log(std::string_view text) {
  const std::filesystem::path path = store::data_dir() / "clip-bridge.log";
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > kLogLimit)
    platform::UniqueFd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string line = "[" + std::to_string(seconds < 0 ? 0 : seconds) + "] " + std::string(text) + "\n";
  [[maybe_unused]] const auto written = ::write(fd.get(), line.data(), line.size());
}

ClipFileRelay::~ClipFileRelay() { stop(); }

void ClipFileRelay::start() {
  if (switched_off()) return;
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  wake_ = platform::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) {
    relay_log("[bridge] spawn failed: no wake-up descriptor");
    return;
  }
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void ClipFileRelay::stop() {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) return;
  stopping_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
  thread_.join();
  wake_.reset();
}

bool ClipFileRelay::running() {
  std::lock_guard lock(mutex_);
  return thread_.joinable();
}

void ClipFileRelay::run() {
  const auto base = private_folder();
  if (!base) {
    relay_log("[bridge] not started: " + base.error());
    return;
  }
  auto opened = platform::Clipboard::open();
  if (!opened) {
    relay_log("[bridge] not started: " + opened.error());
    return;
  }
  platform::Clipboard& clipboard = *opened.value();
  const std::filesystem::path folder = relay_folder(base.value());
  const int wake_fd = wake_.get();
  purge_unless_offered(clipboard, folder, wake_fd);
  relay_log("[bridge] started (poll mode, 100ms); temp_dir=" + base.value().string());

  std::uint32_t seen = clipboard.changes();
  std::optional<Clock::time_point> pending = Clock::now();  // what the clipboard holds now counts as a change
  while (!stopping_) {
    clipboard.pump(kPoll, wake_fd);
    if (clipboard.changes() != seen) {
      seen = clipboard.changes();
      pending = Clock::now();
    }
    if (pending && Clock::now() - *pending >= kSettle && !stopping_) {
      Batch(clipboard, folder, wake_fd).run();
      pending.reset();
    }
  }
  relay_log("[bridge] stopped");
}

}  // namespace corvix::rdp::clip
