#include "rdp/launch/client_switches.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "core/data_dir.h"
#include "platform/unique_fd.h"

namespace corvix::rdp {

namespace {

std::string lowered(const char* value) {
  std::string text = value ? value : "";
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool set_to_yes(const char* name) {
  const std::string v = lowered(std::getenv(name));
  return v == "1" || v == "true";
}

std::string safe_tab_name(const std::string& tab_id) {
  std::string out = tab_id;
  for (char& c : out)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  return out;
}

std::int64_t now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : ms;
}

platform::UniqueFd open_log(const std::filesystem::path& path, int flags) {
  return platform::UniqueFd(::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

}  // namespace

bool dynres_enabled() { return set_to_yes("ZEMBRIK_RDP_DYNRES"); }
bool keep_proxy() { return set_to_yes("ZEMBRIK_RDP_KEEP_PROXY"); }
bool client_trace_enabled() { return dynres_enabled() || set_to_yes("ZEMBRIK_RDP_CLIP_DEBUG"); }

ClientFlavour client_flavour() {
  return lowered(std::getenv("ZEMBRIK_RDP_CLIENT")) == "freerdp3" ? ClientFlavour::freerdp3 : ClientFlavour::freerdp2;
}

std::optional<std::filesystem::path> debug_log_path(const std::string& tab_id) {
  if (!dynres_enabled()) {
    const std::string v = lowered(std::getenv("ZEMBRIK_RDP_CLIP_DEBUG"));
    if (v == "0" || v == "false") return std::nullopt;
  }
  return store::data_dir() / ("rdp-debug-" + safe_tab_name(tab_id) + ".log");
}

void debug_log_append(const std::filesystem::path& path, std::string_view bytes) {
  const auto fd = open_log(path, O_APPEND);
  if (fd) [[maybe_unused]] const auto n = ::write(fd.get(), bytes.data(), bytes.size());
}

void debug_log_line(const std::string& tab_id, std::string_view text) {
  if (const auto path = debug_log_path(tab_id))
    debug_log_append(*path, "[" + std::to_string(now_ms()) + "] [host] " + std::string(text) + "\n");
}

void debug_log_reset(const std::filesystem::path& path) { open_log(path, O_TRUNC); }

Result<std::string> locate_rdp_client() {
  if (const char* path = std::getenv("ZEMBRIK_FREERDP_PATH")) {
    struct stat info {};
    if (::stat(path, &info) == 0 && S_ISREG(info.st_mode)) return std::string(path);
    return Error{"ZEMBRIK_FREERDP_PATH must point to an executable FreeRDP client"};
  }
  const char* folders = std::getenv("PATH");
  std::string_view rest = folders ? folders : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    const std::string candidate = std::string(rest.substr(0, colon)) + "/xfreerdp";
    if (!rest.substr(0, colon).empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return Error{"xfreerdp not found on PATH (install freerdp2-x11 or set ZEMBRIK_FREERDP_PATH)"};
}

std::optional<std::string> downloads_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(home) / "Downloads";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder.string();
}

}  // namespace corvix::rdp
