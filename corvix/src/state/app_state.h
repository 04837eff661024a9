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

template <>
struct Describe<corvix::TabGroup> {
  using R = corvix::TabGroup;
  static constexpr std::string_view name = "TabGroup";
  static constexpr std::array fields{
      required_field<&R::id>("id"),
      required_field<&R::name>("name"),
      required_field<&R::collapsed>("collapsed"),
  };
};

template <>
struct Describe<corvix::CmdAlias> {
  using R = corvix::CmdAlias;
  static constexpr std::string_view name = "CmdAlias";
  static constexpr std::array fields{
      required_field<&R::id>("id"),
      required_field<&R::name>("name"),
      required_field<&R::command>("command"),
      required_field<&R::enabled>("enabled"),
      optional_field<&R::description>("description"),
  };
};

template <>
struct Describe<corvix::CmdAliasSettings> {
  using R = corvix::CmdAliasSettings;
  static constexpr std::string_view name = "CmdAliasSettings";
  static constexpr std::array fields{
      required_field<&R::enabled>("enabled"),
      required_field<&R::aliases>("aliases"),
  };
};

template <>
struct Describe<corvix::SessionLogSettings> {
  using R = corvix::SessionLogSettings;
  static constexpr std::string_view name = "SessionLogSettings";
  static constexpr std::array fields{
      defaulted_field<&R::enabled>("enabled"),
      defaulted_field<&R::dir>("dir"),
      defaulted_field<&R::mode>("mode"),
      defaulted_field<&R::maxFileMb>("maxFileMb"),
      defaulted_field<&R::redact>("redact"),
  };
};

template <>
struct Describe<corvix::SessionRecSettings> {
  using R = corvix::SessionRecSettings;
  static constexpr std::string_view name = "SessionRecSettings";
  static constexpr std::array fields{
      defaulted_field<&R::enabled>("enabled"),
      defaulted_field<&R::autoStart>("auto"),
      defaulted_field<&R::dir>("dir"),
      defaulted_field<&R::maxFileMb>("maxFileMb"),
  };
};

template <>
struct Describe<corvix::AppState> {
  using R = corvix::AppState;
  static constexpr std::string_view name = "AppState";
  static constexpr std::array fields{
      defaulted_field<&R::tabs>("tabs"),
      defaulted_field_omitted_when_empty<&R::closedTabs>("closedTabs"),
      defaulted_field<&R::groups>("groups"),
      defaulted_field<&R::defaultGroupCollapsed>("defaultGroupCollapsed"),
      optional_field<&R::activeTabId>("activeTabId"),
      defaulted_field<&R::language>("language"),
      defaulted_field<&R::theme>("theme"),
      defaulted_field<&R::cmdAliasSettings>("cmdAliasSettings"),
      defaulted_field_omitted_when_empty<&R::connectedSessions>("connectedSessions"),
      defaulted_field<&R::sessionLog>("sessionLog"),
      defaulted_field<&R::recording>("recording"),
  };
};

}  // namespace zembrik::record
