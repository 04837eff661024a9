#include "state/app_state.h"

#include <map>

#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix {

using record::Style;

namespace {

CmdAlias default_alias(const char* name, const char* command, const char* description) {
  CmdAlias alias;
  alias.id = name;
  alias.name = name;
  alias.command = command;
  alias.enabled = true;
  alias.description = description;
  return alias;
}

}  // namespace

CmdAliasSettings default_cmd_aliases() {
  CmdAliasSettings settings;
  settings.enabled = true;
  settings.aliases = {
      default_alias("clear", "cls", "Clear the CMD screen"),
      default_alias("ls", "dir $*", "List files"),
      default_alias("ll", "dir $*", "List files"),
      default_alias("la", "dir /a $*", "List all files"),
      default_alias("pwd", "cd", "Print current directory"),
      default_alias("cat", "type $*", "Print file contents"),
      default_alias("grep", "findstr $*", "Search text"),
      default_alias("which", "where $*", "Find executable path"),
      default_alias("open", "explorer $*", "Open with Explorer"),
      default_alias("aliases", "doskey /macros", "Show active aliases"),
  };
  return settings;
}

CmdAliasSettings merge_default_aliases(const CmdAliasSettings& stored) {
  CmdAliasSettings merged = default_cmd_aliases();
  merged.enabled = stored.enabled;

  std::vector<CmdAlias> cleaned;
  cleaned.reserve(stored.aliases.size());
  for (const CmdAlias& entry : stored.aliases) {
    CmdAlias alias = entry;
    alias.name = trim_white_space(entry.name);
    alias.command = trim_white_space(entry.command);
    if (alias.command.empty() || alias.name.empty()) continue;
    if (alias.id.empty()) alias.id = to_lower(alias.name);
    cleaned.push_back(std::move(alias));
  }

  std::map<std::string_view, const CmdAlias*> by_id;  // the later entry wins
  for (const CmdAlias& alias : cleaned) by_id[alias.id] = &alias;

  for (CmdAlias& slot : merged.aliases) {
    const auto found = by_id.find(slot.id);
    if (found == by_id.end()) continue;
    const CmdAlias& user = *found->second;
    slot.name = user.name;
    slot.command = user.command;
    slot.enabled = user.enabled;
    if (user.description) slot.description = user.description;
  }

  const std::size_t default_count = merged.aliases.size();
  auto is_default_id = [&](const std::string& id) {
    for (std::size_t i = 0; i < default_count; ++i)
      if (merged.aliases[i].id == id) return true;
    return false;
  };
  for (CmdAlias& alias : cleaned)
    if (!is_default_id(alias.id)) merged.aliases.push_back(std::move(alias));
  return merged;
}

SessionLogSettings default_session_log_settings() { return {}; }

AppState default_app_state() {
  AppState state;
  state.cmdAliasSettings = default_cmd_aliases();
  return state;
}

Result<AppState> app_state_from_json_text(std::string_view text) { return record::from_text<AppState>(text); }
Result<AppState> app_state_from_json_value(const Json& value) { return record::from_value<AppState>(value); }
Result<AppState> app_state_from_json_ref(Json&& value) { return record::from_value<AppState>(std::move(value)); }
std::string app_state_to_json(const AppState& state) { return record::to_text(state, Style::compact); }
std::string app_state_to_json_pretty(const AppState& state) { return record::to_text(state, Style::pretty); }
Json app_state_to_value(const AppState& state) { return record::to_value(state); }

Json cmd_alias_to_value(const CmdAlias& alias) { return record::to_value(alias); }
Json cmd_alias_settings_to_value(const CmdAliasSettings& settings) { return record::to_value(settings); }

Result<SessionLogSettings> session_log_settings_from_json_text(std::string_view text) {
  return record::from_text<SessionLogSettings>(text);
}
Result<SessionLogSettings> session_log_settings_from_json_value(const Json& value) {
  return record::from_value<SessionLogSettings>(value);
}
Result<SessionLogSettings> session_log_settings_from_json_ref(Json&& value) {
  return record::from_value<SessionLogSettings>(std::move(value));
}
std::string session_log_settings_to_json(const SessionLogSettings& settings) {
  return record::to_text(settings, Style::compact);
}
std::string session_log_settings_to_json_pretty(const SessionLogSettings& settings) {
  return record::to_text(settings, Style::pretty);
}
Json session_log_settings_to_value(const SessionLogSettings& settings) { return record::to_value(settings); }

Result<SessionRecSettings> session_rec_settings_from_json_text(std::string_view text) {
  return record::from_text<SessionRecSettings>(text);
}
Result<SessionRecSettings> session_rec_settings_from_json_value(const Json& value) {
  return record::from_value<SessionRecSettings>(value);
}
Result<SessionRecSettings> session_rec_settings_from_json_ref(Json&& value) {
  return record::from_value<SessionRecSettings>(std::move(value));
}
std::string session_rec_settings_to_json(const SessionRecSettings& settings) {
  return record::to_text(settings, Style::compact);
}
std::string session_rec_settings_to_json_pretty(const SessionRecSettings& settings) {
  return record::to_text(settings, Style::pretty);
}
Json session_rec_settings_to_value(const SessionRecSettings& settings) { return record::to_value(settings); }

}  // namespace corvix
