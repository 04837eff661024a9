#include "system/config_transfer.h"

#include <chrono>
#include <utility>
#include <vector>

#include "base/record/outside_json.h"
#include "platform/files.h"
#include "state/state_file.h"
#include "state/tab_secrets.h"

namespace corvix {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kImportLimit = 64 * 1024 * 1024;
constexpr std::uint64_t kReportLimit = 64 * 1024 * 1024;

// An upper bound of the value's size as indented text, walked without
// recursion; stops once past `limit`.
std::uint64_t indented_size_bound(const Json& value, std::uint64_t limit) {
  std::uint64_t size = 0;
  std::vector<std::pair<const Json*, std::uint64_t>> pending{{&value, 0}};
  while (!pending.empty() && size <= limit) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    size += 2 * depth + 2;  // indentation, line break and separator
    if (node->is_object()) {
      for (auto member = node->begin(); member != node->end(); ++member) {
        size += member.key().size() * 6 + 4;  // a key escaped at worst, quotes and ": "
        pending.emplace_back(&member.value(), depth + 1);
      }
    } else if (node->is_array()) {
      for (const Json& element : *node) pending.emplace_back(&element, depth + 1);
    } else {
      size += node->dump(-1, ' ', false, Json::error_handler_t::replace).size();
    }
  }
  return size;
}

Status create_parent(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return {};
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return Error{ec.message()};
  return {};
}

// Pretty JSON with two-space indentation; the value's objects keep their keys sorted.
Result<std::string> pretty(const Json& value) {
  try {
    return value.dump(2);
  } catch (const Json::exception& e) {
    return Error{e.what()};
  }
}

void drop_active_tab_without_tabs(AppState& state) {
  if (state.tabs.empty()) state.activeTabId.reset();
}

std::int64_t now_unix_seconds() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace

Result<std::string> config_export_text(AppState state, std::int64_t exported_at_unix) {
  store::strip_tab_secrets(state);
  drop_active_tab_without_tabs(state);
  Json document = Json::object();
  document["format"] = kConfigExportFormat;
  document["version"] = 1;
  document["exportedAtUnix"] = exported_at_unix;
  document["includesSecrets"] = false;
  document["state"] = app_state_to_value(state);
  return pretty(document);
}

Status config_export(const fs::path& path, const AppState& state) {
  if (auto created = create_parent(path); !created) return created;
  auto text = config_export_text(state, now_unix_seconds());
  if (!text) return text.failure();
  if (auto written = platform::write_file_atomic(path, text.value()); !written) return written;
  return {};
}

Result<ImportedState> config_import(const fs::path& path) {
  auto read = platform::read_file_capped(path, kImportLimit);
  if (!read) return read.failure();
  if (read.value().too_large) return Error{"the file is larger than 64 MiB"};
  auto read_json = record::parse_outside_json(read.value().bytes);
  if (!read_json) return read_json.failure();
  Json document = std::move(read_json).value();
  Json state_value;
  const auto format = document.is_object() ? document.find("format") : document.end();
  if (document.is_object() && format != document.end() && format->is_string() && *format == kConfigExportFormat) {
    const auto state = document.find("state");
    if (state == document.end()) return Error{"Config file is missing the state field"};
    state_value = std::move(*state);
  } else {
    state_value = std::move(document);
  }
  auto parsed = app_state_from_json_ref(std::move(state_value));
  if (!parsed) return parsed.failure();
  AppState state = std::move(parsed).value();
  for (TabConfig& tab : state.tabs) {
    tab.sshPassword.reset();
    tab.sshPassphrase.reset();
    tab.ftpPassword.reset();
  }
  drop_active_tab_without_tabs(state);
  // Saved means imported: secrets that only memory could keep are a warning.
  const Status saved = store::save_state(state);
  if (!saved && saved.kind() != ErrorKind::unavailable) return saved.failure();
  return ImportedState{store::load_state(), !saved};
}

Status diagnostic_export(const fs::path& path, const Json& report) {
  if (indented_size_bound(report, kReportLimit) > kReportLimit)
    return Error{"Failed to serialize diagnostic report: the report is larger than 64 MiB"};
  if (auto created = create_parent(path); !created) {
    return created.failure().with_context("Failed to create report directory");
  }
  auto text = pretty(report);
  if (!text) return text.failure().with_context("Failed to serialize diagnostic report");
  if (auto written = platform::write_file_atomic(path, text.value()); !written)
    return written.failure().with_context("Failed to write diagnostic report");
  return {};
}

}  // namespace corvix
