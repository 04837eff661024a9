#include "capture/commands.h"

#include <cmath>

#include "base/log.h"
#include "capture/capture_services.h"
#include "capture/recording/asciicast.h"
#include "capture/recording/rec_files.h"
#include "capture/recording/recorder.h"
#include "core/base.h"
#include "platform/spawn.h"
#include "state/app_state.h"
#include "state/expect_rule.h"
#include "state/state_file.h"

namespace corvix::capture {

namespace {

struct ExpectClear {
  std::string tabId;
};

struct ExpectSetRules {
  std::string tabId;
  std::vector<ExpectRule> rules;
};

struct OpenPath {
  std::string path;
};

struct RevealPath {
  std::string path;
};

struct SessionLogList {
  std::optional<std::uint64_t> limit;
};

struct SessionLogSetSettings {
  SessionLogSettings settings;
};

struct SessionRecDelete {
  std::string path;
};

struct SessionRecElapsed {
  std::string tabId;
};

struct SessionRecList {
  std::optional<std::uint64_t> limit;
};

struct SessionRecPath {
  std::string tabId;
};

struct SessionRecRead {
  std::string path;
};

struct SessionRecSetPaused {
  std::string tabId;
  bool paused;
};

struct SessionRecSetSettings {
  SessionRecSettings settings;
};

struct SessionRecStart {
  std::string tabId;
};

struct SessionRecStatus {
  std::string tabId;
};

struct SessionRecStop {
  std::string tabId;
};

}  // namespace

}  // namespace corvix::capture

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::RecStartResult, started, reason);
ZEMBRIK_RECORD(corvix::capture::ExpectClear, tabId);

ZEMBRIK_RECORD(corvix::capture::ExpectSetRules, tabId, rules);

ZEMBRIK_RECORD(corvix::capture::OpenPath, path);

ZEMBRIK_RECORD(corvix::capture::RevealPath, path);

ZEMBRIK_RECORD(corvix::capture::SessionLogList, limit);

ZEMBRIK_RECORD(corvix::capture::SessionLogSetSettings, settings);

ZEMBRIK_RECORD(corvix::capture::SessionRecDelete, path);

ZEMBRIK_RECORD(corvix::capture::SessionRecElapsed, tabId);

ZEMBRIK_RECORD(corvix::capture::SessionRecList, limit);

ZEMBRIK_RECORD(corvix::capture::SessionRecPath, tabId);

ZEMBRIK_RECORD(corvix::capture::SessionRecRead, path);

ZEMBRIK_RECORD(corvix::capture::SessionRecSetPaused, tabId, paused);

ZEMBRIK_RECORD(corvix::capture::SessionRecSetSettings, settings);

ZEMBRIK_RECORD(corvix::capture::SessionRecStart, tabId);

ZEMBRIK_RECORD(corvix::capture::SessionRecStatus, tabId);

ZEMBRIK_RECORD(corvix::capture::SessionRecStop, tabId);

}  // namespace zembrik::record

namespace corvix::capture {

namespace {

using bridge::CommandResult;
using bridge::Kind;
using bridge::command;
using bridge::null_or_error;

constexpr std::string_view kRecTarget = "corvix_lib::session_rec";
const std::string kNull = "null";
const std::string kTrue = "true";
const std::string kFalse = "false";

using OrderedJson = nlohmann::ordered_json;

std::string dump(const OrderedJson& value) { return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace); }

// Starts the program for a path the guard admitted; the child gets an
// argument vector built from the resolved path, never a shell line.
CommandResult start_for(const std::filesystem::path& resolved, std::vector<std::string> (*command)(const std::filesystem::path&),
                        std::string_view tag) {
  const std::vector<std::string> argv = command(resolved);
  if (const auto started = platform::spawn_detached(argv.front(), {argv.begin() + 1, argv.end()}); !started) {
    log::warn(kRecTarget, std::string(tag) + " failed to open " + resolved.string() + ": " + started.error());
    return kFalse;
  }
  return kTrue;
}

CommandResult expect_set_rules(CaptureServices& capture, const ExpectSetRules& args) {
  capture.expect().set_rules(args.tabId, args.rules);
  return kNull;
}

CommandResult expect_clear(CaptureServices& capture, const ExpectClear& args) {
  capture.expect().clear(args.tabId);
  return kNull;
}

CommandResult session_log_list(CaptureServices& capture, const SessionLogList& args) {
  OrderedJson list = OrderedJson::array();
  for (const auto& e : capture.logs().list(args.limit))
    list.push_back({{"path", e.path}, {"name", e.name}, {"size", e.size}, {"modified", e.modified}});
  return dump(list);
}

CommandResult session_log_get_settings(CaptureServices& capture) {
  return record::to_text(capture.logs().settings(), record::Style::compact);
}

// The settings are stored as sent; a failed save is the command's failure.
CommandResult session_log_set_settings(CaptureServices& capture, const SessionLogSetSettings& args) {
  auto& logs = capture.logs();
  if (!args.settings.enabled) logs.close_all();
  logs.apply_settings(args.settings);
  return null_or_error(store::update_state([&](AppState& state) {
    state.sessionLog = args.settings;
    return true;
  }));
}

CommandResult session_rec_start(CaptureServices& capture, const SessionRecStart& args) {
  const auto result = capture.recordings().start(args.tabId, capture.logs().settings().dir);
  return dump(OrderedJson{{"started", result.started}, {"reason", result.reason}});
}

CommandResult session_rec_stop(CaptureServices& capture, const SessionRecStop& args) {
  const auto path = capture.recordings().stop(args.tabId);
  return dump(OrderedJson(path ? path->string() : std::string()));
}

CommandResult session_rec_status(CaptureServices& capture, const SessionRecStatus& args) {
  return dump(OrderedJson(capture.recordings().status(args.tabId)));
}

CommandResult session_rec_elapsed(CaptureServices& capture, const SessionRecElapsed& args) {
  return cast_number(capture.recordings().elapsed(args.tabId));
}

CommandResult session_rec_set_paused(CaptureServices& capture, const SessionRecSetPaused& args) {
  return dump(OrderedJson(capture.recordings().set_paused(args.tabId, args.paused)));
}

CommandResult session_rec_path(CaptureServices& capture, const SessionRecPath& args) {
  const auto path = capture.recordings().path(args.tabId);
  return dump(OrderedJson(path ? path->string() : std::string()));
}

CommandResult session_rec_get_settings(CaptureServices& capture) {
  return record::to_text(capture.recordings().settings(), record::Style::compact);
}

CommandResult session_rec_set_settings(CaptureServices& capture, const SessionRecSetSettings& args) {
  capture.recordings().apply_settings(args.settings);
  return null_or_error(store::update_state([&](AppState& state) {
    state.recording = args.settings;
    return true;
  }));
}

CommandResult session_rec_dir(CaptureServices& capture) { return dump(OrderedJson(capture.recordings_dir().string())); }

// The two answers above and below as the contract gives them: seconds (null
// when not finite) and the recordings with their titles and lengths.
struct Seconds {
  static const record::Shape& shape() {
    static const record::Shape made = record::leaf_shape(record::Shape::Kind::or_null, "f64?", &record::shape_of<double>);
    return made;
  }
};
struct RecordingList {
  static const record::Shape& entry() {
    static const record::Shape made = [] {
      using record::Emit;
      using record::Presence;
      record::Shape out = record::leaf_shape(record::Shape::Kind::record, "RecordingEntry");
      out.members = {{"path", Presence::required, Emit::always, &record::shape_of<std::string>},
                     {"name", Presence::required, Emit::always, &record::shape_of<std::string>},
                     {"size", Presence::required, Emit::always, &record::shape_of<std::uint64_t>},
                     {"modified", Presence::required, Emit::always, &record::shape_of<std::uint64_t>},
                     {"title", Presence::required, Emit::always, &record::shape_of<std::string>},
                     {"duration", Presence::required, Emit::always, &Seconds::shape}};
      return out;
    }();
    return made;
  }
  static const record::Shape& shape() {
    static const record::Shape made = record::leaf_shape(record::Shape::Kind::list, "RecordingEntry[]", &entry);
    return made;
  }
};

CommandResult session_rec_list(CaptureServices& capture, const SessionRecList& args) {
  OrderedJson list = OrderedJson::array();
  for (const auto& e : list_recordings(capture.recordings_dir(), args.limit)) {
    OrderedJson entry{{"path", e.path}, {"name", e.name}, {"size", e.size}, {"modified", e.modified}, {"title", e.title}};
    entry["duration"] = std::isfinite(e.duration) ? OrderedJson(e.duration) : OrderedJson(nullptr);
    list.push_back(std::move(entry));
  }
  return dump(list);
}

CommandResult session_rec_read(CaptureServices& capture, const SessionRecRead& args) {
  const auto recording = admitted_recording(args.path, capture.allowed_roots());
  if (!recording) {
    log::warn(kRecTarget, "[rec] read refused: " + args.path);
    return Error{"refused"};
  }
  auto text = read_recording(*recording);
  if (!text) return text.failure();
  return dump(OrderedJson(std::move(text).value()));
}

CommandResult session_rec_delete(CaptureServices& capture, const SessionRecDelete& args) {
  const auto recording = admitted_recording(args.path, capture.allowed_roots());
  if (!recording) {
    log::warn(kRecTarget, "[rec] delete refused: " + args.path);
    return Error{"refused"};
  }
  std::error_code ec;
  if (!std::filesystem::remove(*recording, ec) || ec) return Error{ec ? ec.message() : std::string("No such file or directory")};
  return kNull;
}

CommandResult reveal_path(CaptureServices& capture, const RevealPath& args) {
  const auto target = resolved_path(args.path);
  if (!target || !is_within_roots(*target, capture.allowed_roots())) {
    log::warn(kRecTarget, "[reveal] refused or missing: " + args.path);
    return kFalse;
  }
  return start_for(*target, &reveal_command, "[reveal]");
}

// The checks look at what is opened: the resolved target, a folder or a
// regular file whose own extension is not refused.
CommandResult open_path(CaptureServices& capture, const OpenPath& args) {
  const auto target = resolved_path(args.path);
  std::error_code ec;
  const auto type = target ? std::filesystem::status(*target, ec).type() : std::filesystem::file_type::none;
  const bool folder = type == std::filesystem::file_type::directory;
  const auto ext = target ? lower_extension(*target) : std::nullopt;
  const bool refused = !folder && (type != std::filesystem::file_type::regular || (ext && is_refused_open_extension(*ext)));
  if (!target || refused || !is_within_roots(*target, capture.allowed_roots())) {
    log::warn(kRecTarget, "[open] refused or missing: " + args.path);
    return kFalse;
  }
  return start_for(*target, &open_command, "[open]");
}

}  // namespace

const bridge::CommandTable& commands() {
  static const bridge::CommandTable table = {
      command<&expect_clear, void>("expect_clear", Kind::sync),
      command<&expect_set_rules, void>("expect_set_rules", Kind::sync),
      command<&open_path, bool>("open_path", Kind::sync),
      command<&reveal_path, bool>("reveal_path", Kind::sync),
      command<&session_log_get_settings, SessionLogSettings>("session_log_get_settings", Kind::sync),
      command<&session_log_list, std::vector<SessionLogEntry>>("session_log_list", Kind::sync),
      command<&session_log_set_settings, void>("session_log_set_settings", Kind::sync),
      command<&session_rec_delete, void>("session_rec_delete", Kind::sync),
      command<&session_rec_dir, std::string>("session_rec_dir", Kind::sync),
      command<&session_rec_elapsed, Seconds>("session_rec_elapsed", Kind::sync),
      command<&session_rec_get_settings, SessionRecSettings>("session_rec_get_settings", Kind::sync),
      command<&session_rec_list, RecordingList>("session_rec_list", Kind::sync),
      command<&session_rec_path, std::string>("session_rec_path", Kind::sync),
      command<&session_rec_read, std::string>("session_rec_read", Kind::sync),
      command<&session_rec_set_paused, bool>("session_rec_set_paused", Kind::sync),
      command<&session_rec_set_settings, void>("session_rec_set_settings", Kind::sync),
      command<&session_rec_start, RecStartResult>("session_rec_start", Kind::sync),
      command<&session_rec_status, std::string>("session_rec_status", Kind::sync),
      command<&session_rec_stop, std::string>("session_rec_stop", Kind::sync),
  };
  return table;
}

}  // namespace corvix::capture
