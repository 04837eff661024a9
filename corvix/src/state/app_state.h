// The persisted workspace and the records inside it: tab groups, the colour
// theme, the CMD alias settings and the session-log and recording settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"
#include "state/tab_config.h"

namespace corvix {

enum class Theme : std::uint8_t { light, dark, ocean, forest, neon, slate };

struct TabGroup {
  std::string id;
  std::string name;
  bool collapsed = false;

  bool operator==(const TabGroup&) const = default;
};

struct CmdAlias {
  std::string id;
  std::string name;
  std::string command;
  bool enabled = false;
  std::optional<std::string> description;

  bool operator==(const CmdAlias&) const = default;
};

struct CmdAliasSettings {
  bool enabled = false;
  std::vector<CmdAlias> aliases;

  bool operator==(const CmdAliasSettings&) const = default;
};

struct SessionLogSettings {
  bool enabled = true;
  std::string dir;
  std::string mode = "all";
  std::uint32_t maxFileMb = 20;
  bool redact = true;

  bool operator==(const SessionLogSettings&) const = default;
};

struct SessionRecSettings {
  bool enabled = true;
  bool autoStart = false;  // "auto"
  std::string dir;
  std::uint32_t maxFileMb = 50;

  bool operator==(const SessionRecSettings&) const = default;
};

// The members' defaults are what a reader gives a member that is missing.
struct AppState {
  std::vector<TabConfig> tabs;
  std::vector<TabConfig> closedTabs;
  std::vector<TabGroup> groups;
  bool defaultGroupCollapsed = false;
  std::optional<std::string> activeTabId;
  std::string language = "system";
  Theme theme = Theme::slate;
  CmdAliasSettings cmdAliasSettings;
  std::vector<std::string> connectedSessions;
  SessionLogSettings sessionLog;
  SessionRecSettings recording;

  bool operator==(const AppState&) const = default;
};

// The workspace of a new installation: the default CMD aliases switched on.
AppState default_app_state();

// The ten built-in aliases, switched on.
CmdAliasSettings default_cmd_aliases();
// Folds the defaults into stored settings: cleaned entries, the ten defaults
// first in table order (a stored entry with a default's id takes its place),
// then every other entry in stored order.
CmdAliasSettings merge_default_aliases(const CmdAliasSettings& stored);

SessionLogSettings default_session_log_settings();

// Readers by input: `_from_json_text` the state file, `_from_json_value` a
// command argument (inspected), `_from_json_ref` an imported document (its texts
// are moved out). Writers: pretty text (files), compact text (command results),
// a JSON value (the export document, members sorted by name).
Result<AppState> app_state_from_json_text(std::string_view text);
Result<AppState> app_state_from_json_value(const Json& value);
Result<AppState> app_state_from_json_ref(Json&& value);
std::string app_state_to_json(const AppState& state);
std::string app_state_to_json_pretty(const AppState& state);
Json app_state_to_value(const AppState& state);

Json cmd_alias_to_value(const CmdAlias& alias);
Json cmd_alias_settings_to_value(const CmdAliasSettings& settings);

Result<SessionLogSettings> session_log_settings_from_json_text(std::string_view text);
Result<SessionLogSettings> session_log_settings_from_json_value(const Json& value);
Result<SessionLogSettings> session_log_settings_from_json_ref(Json&& value);
std::string session_log_settings_to_json(const SessionLogSettings& settings);
std::string session_log_settings_to_json_pretty(const SessionLogSettings& settings);
Json session_log_settings_to_value(const SessionLogSettings& settings);

Result<SessionRecSettings> session_rec_settings_from_json_text(std::string_view text);
Result<SessionRecSettings> session_rec_settings_from_json_value(const Json& value);
Result<SessionRecSettings> session_rec_settings_from_json_ref(Json&& value);
std::string session_rec_settings_to_json(const SessionRecSettings& settings);
std::string session_rec_settings_to_json_pretty(const SessionRecSettings& settings);
Json session_rec_settings_to_value(const SessionRecSettings& settings);

}  // namespace corvix

namespace zembrik::record {

template <>
struct EnumNames<corvix::Theme> {
  static constexpr std::array<std::string_view, 6> names{"light", "dark", "ocean", "forest", "neon", "slate"};
};

ZEMBRIK_RECORD(corvix::TabGroup, id, name, collapsed);

ZEMBRIK_RECORD(corvix::CmdAlias, id, name, command, enabled, description);

ZEMBRIK_RECORD(corvix::CmdAliasSettings, enabled, aliases);

ZEMBRIK_RECORD(corvix::SessionLogSettings, (enabled, defaulted), (dir, defaulted), (mode, defaulted),
               (maxFileMb, defaulted), (redact, defaulted));

ZEMBRIK_RECORD(corvix::SessionRecSettings, (enabled, defaulted), (autoStart, json_key("auto"), defaulted),
               (dir, defaulted), (maxFileMb, defaulted));

ZEMBRIK_RECORD(corvix::AppState, (tabs, defaulted), (closedTabs, defaulted_omitted_when_empty), (groups, defaulted),
               (defaultGroupCollapsed, defaulted), activeTabId, (language, defaulted), (theme, defaulted),
               (cmdAliasSettings, defaulted), (connectedSessions, defaulted_omitted_when_empty),
               (sessionLog, defaulted), (recording, defaulted));

}  // namespace zembrik::record
