// The workspace record and the records inside it: defaults, refusals, the
// array form, writers, and the merge of the default CMD aliases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/app_state.h"
#include "state/expect_rule.h"
#include "record_cases.h"

namespace corvix {
namespace {

using testing::expect_cases;
using testing::kEnd;
using testing::RecordCase;

constexpr const char* kDefaultTail =
    R"("language":"system","theme":"slate","cmdAliasSettings":{"enabled":false,"aliases":[]},)"
    R"("sessionLog":{"enabled":true,"dir":"","mode":"all","maxFileMb":20,"redact":true},)"
    R"("recording":{"enabled":true,"auto":false,"dir":"","maxFileMb":50}})";

TEST(AppStateRead, Cases) {
  const std::string twelve = "[[],[],[],false,null,\"system\",\"slate\",{\"enabled\":false,\"aliases\":[]},[],{},{},1]";
  expect_cases<AppState>({
      {"empty object", "{}", ""},
      {"activeTabId null", R"({"activeTabId":null})", ""},
      {"tabs null", R"({"tabs":null})", "invalid type: null, expected a sequence", 12},
      {"closedTabs null", R"({"closedTabs":null})", "invalid type: null, expected a sequence", 18},
      {"groups null", R"({"groups":null})", "invalid type: null, expected a sequence", 14},
      {"connectedSessions null", R"({"connectedSessions":null})", "invalid type: null, expected a sequence", 25},
      {"language null", R"({"language":null})", "invalid type: null, expected a string", 16},
      {"defaultGroupCollapsed null", R"({"defaultGroupCollapsed":null})", "invalid type: null, expected a boolean", 29},
      {"theme null", R"({"theme":null})", "expected value", 10, "invalid type: null, expected string or map"},
      {"theme in capitals", R"({"theme":"Dark"})", "unknown variant `Dark`, expected one of `light`, `dark`, `ocean`, `forest`, `neon`, `slate`", 15},
      {"theme as unit object", R"({"theme":{"dark":null}})", ""},
      {"unknown top-level member", R"({"windowBounds":{"x":1},"tabs":[]})", ""},
      {"array with five elements", "[[],[],[],false,null]", ""},
      {"array with four elements", "[[],[],[],false]", "invalid length 4, expected struct AppState with 11 elements"},
      {"array with twelve elements", twelve, "trailing characters", static_cast<int>(twelve.size()) - 1,
       "invalid length 12, expected fewer elements in array"},
      {"a number among the sessions", R"({"connectedSessions":["tab-1",2]})", "invalid type: integer `2`, expected a string", 31},
      {"group without collapsed", R"({"groups":[{"id":"g","name":"G"}]})", "missing field `collapsed`", 32},
      {"group as three values", R"({"groups":[["g","G",true]]})", ""},
      {"group as two values", R"({"groups":[["g","G"]]})", "invalid length 2, expected struct TabGroup with 3 elements", 20},
      {"alias without enabled", R"({"cmdAliasSettings":{"enabled":true,"aliases":[{"id":"x","name":"x","command":"y"}]}})",
       "missing field `enabled`", 82},
      {"alias settings without aliases", R"({"cmdAliasSettings":{"enabled":true}})", "missing field `aliases`", 36},
      {"alias as four values", R"({"cmdAliasSettings":[true,[["x","x","y",true]]]})",
       "invalid length 4, expected struct CmdAlias with 5 elements", 45},
      {"member twice", R"({"language":"a","language":"b"})", "duplicate field `language`", 26, ""},
      {"nested member twice", R"({"sessionLog":{"dir":"a","dir":"b"}})", "duplicate field `dir`", 30, ""},
      {"a string", R"("state")", "invalid type: string \"state\", expected struct AppState"},
  });
}

TEST(AppStateRead, EmptyObjectAndItsWrittenForm) {
  const auto state = app_state_from_json_text("{}");
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state.value(), AppState{});
  EXPECT_EQ(app_state_to_json(state.value()), std::string(R"({"tabs":[],"groups":[],"defaultGroupCollapsed":false,)") + kDefaultTail);
  EXPECT_EQ(app_state_from_json_text("[[],[],[],false,null]").value(), AppState{});
  EXPECT_NE(default_app_state(), AppState{});  // the default workspace has the default aliases switched on
  EXPECT_EQ(default_app_state().cmdAliasSettings, default_cmd_aliases());
}

TEST(AppStateWrite, ListsLeftOutWhileEmptyAndSortedValues) {
  AppState state;
  state.activeTabId = "tab-1";
  state.connectedSessions = {"tab-1", "tab-1:pane:pane-5-2"};
  state.theme = Theme::dark;
  const std::string text = app_state_to_json(state);
  EXPECT_NE(text.find(R"("activeTabId":"tab-1")"), std::string::npos);
  EXPECT_NE(text.find(R"("connectedSessions":["tab-1","tab-1:pane:pane-5-2"])"), std::string::npos);
  EXPECT_EQ(text.find("closedTabs"), std::string::npos);
  EXPECT_EQ(app_state_from_json_text(text).value(), state);
  EXPECT_EQ(app_state_from_json_text(app_state_to_json_pretty(state)).value(), state);

  std::vector<std::string> keys;
  const Json value = app_state_to_value(state);
  for (const auto& member : value.items()) keys.push_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"activeTabId", "cmdAliasSettings", "connectedSessions", "defaultGroupCollapsed",
                                             "groups", "language", "recording", "sessionLog", "tabs", "theme"}));
  EXPECT_EQ(cmd_alias_to_value(default_cmd_aliases().aliases[1]).dump(),
            R"({"command":"dir $*","description":"List files","enabled":true,"id":"ls","name":"ls"})");
}

CmdAlias alias(const char* id, const char* name, const char* command, bool enabled = true,
               std::optional<std::string> description = std::nullopt) {
  CmdAlias a;
  a.id = id;
  a.name = name;
  a.command = command;
  a.enabled = enabled;
  a.description = std::move(description);
  return a;
}

std::vector<std::string> ids(const CmdAliasSettings& settings) {
  std::vector<std::string> out;
  for (const auto& a : settings.aliases) out.push_back(a.id);
  return out;
}

const std::vector<std::string> kDefaultIds = {"clear", "ls", "ll", "la", "pwd", "cat", "grep", "which", "open", "aliases"};

TEST(CmdAliasMerge, DefaultsComeFirstAndUserEntriesFollow) {
  CmdAliasSettings stored;
  EXPECT_EQ(merge_default_aliases(stored).aliases, default_cmd_aliases().aliases);
  EXPECT_FALSE(merge_default_aliases(stored).enabled);

  stored.enabled = true;
  stored.aliases = {
      alias("ls", "ls", "dir /a $*"),
      alias("grep", "grep", "findstr $*", false),
      alias("", " GREP ", "findstr /i $*"),       // empty id: the lower-cased name, filling the grep slot
      alias("LS", "LS", "dir"),                    // ids are compared exactly
      alias("x1", "\u00a0", "echo"),               // a name of white space only: dropped
      alias("x2", "two", "\u3000 \t"),             // a command of white space only: dropped
      alias("cat", "cat", "type first"),
      alias("cat", "cat", "type second", true, ""),  // the later entry wins; its empty description stays
      alias("dup", "d1", "one"),
      alias("dup", "d2", "two"),
      alias("", "ΟΔΟΣ", "road"),
  };
  const CmdAliasSettings merged = merge_default_aliases(stored);
  EXPECT_TRUE(merged.enabled);
  std::vector<std::string> expected = kDefaultIds;
  for (const char* extra : {"LS", "dup", "dup", "οδος"}) expected.emplace_back(extra);
  EXPECT_EQ(ids(merged), expected);

  const auto& a = merged.aliases;
  EXPECT_EQ(a[1].command, "dir /a $*");
  EXPECT_EQ(a[1].description, std::optional<std::string>("List files"));
  EXPECT_EQ(a[6].name, "GREP");
  EXPECT_EQ(a[6].command, "findstr /i $*");
  EXPECT_TRUE(a[6].enabled);  // the later of the two grep entries
  EXPECT_EQ(a[5].command, "type second");
  EXPECT_EQ(a[5].description, std::optional<std::string>(""));
  EXPECT_EQ(a[0], default_cmd_aliases().aliases[0]);  // missing from the stored list: back with its defaults
  EXPECT_EQ(a[11].name, "d1");
  EXPECT_EQ(a[12].name, "d2");
}

TEST(CmdAliasMerge, SwitchedOffDefaultStaysOff) {
  CmdAliasSettings stored;
  stored.aliases = {alias("grep", "grep", "findstr $*", false)};
  const auto merged = merge_default_aliases(stored);
  EXPECT_FALSE(merged.aliases[6].enabled);
  EXPECT_EQ(merged.aliases[6].description, std::optional<std::string>("Search text"));
}

TEST(SessionSettingsRead, Cases) {
  expect_cases<SessionLogSettings>({
      {"empty object", "{}", ""},
      {"empty array", "[]", ""},
      {"two values", R"([false,"/var/log/corvix"])", ""},
      {"six values", R"([true,"",  "all",20,true,1])", "trailing characters", 26,
       "invalid length 6, expected fewer elements in array"},
      {"maxFileMb 20.5", R"({"maxFileMb":20.5})", "invalid type: floating point `20.5`, expected u32", 17},
      {"maxFileMb -1", R"({"maxFileMb":-1})", "invalid value: integer `-1`, expected u32", 15},
      {"maxFileMb 2^32", R"({"maxFileMb":4294967296})", "invalid value: integer `4294967296`, expected u32", 23},
      {"maxFileMb 0", R"({"maxFileMb":0})", ""},
      {"enabled null", R"({"enabled":null})", "invalid type: null, expected a boolean", 15},
      {"a mode of its own", R"({"mode":"verbose","Enabled":false})", ""},
  });
  expect_cases<SessionRecSettings>({
      {"empty object", "{}", ""},
      {"first value a string", R"(["yes"])", "invalid type: string \"yes\", expected a boolean", 6},
  });

  SessionLogSettings commands;
  commands.mode = "commands";
  EXPECT_EQ(session_log_settings_from_json_text(R"({"mode":"commands"})").value(), commands);
  SessionLogSettings folder;
  folder.enabled = false;
  folder.dir = "/var/log/corvix";
  EXPECT_EQ(session_log_settings_from_json_text(R"([false,"/var/log/corvix"])").value(), folder);
  EXPECT_EQ(session_log_settings_from_json_text(R"({"Enabled":false})").value().enabled, true);
  SessionRecSettings off;
  off.enabled = false;
  EXPECT_EQ(session_rec_settings_from_json_text(R"({"enabled":false})").value(), off);
  EXPECT_EQ(session_log_settings_to_json(default_session_log_settings()),
            R"({"enabled":true,"dir":"","mode":"all","maxFileMb":20,"redact":true})");
}

TEST(ExpectRulesRead, Cases) {
  struct Case {
    const char* what;
    const char* rules;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"empty list", "[]", ""},
      {"empty object", "[{}]", ""},
      {"three values", R"([["r1","password:","secret"]])", ""},
      {"ten values", R"([["","","","",false,true,true,true,0,1]])", "invalid length 10, expected fewer elements in array"},
      {"timeout 1500", R"([{"timeoutMs":1500}])", ""},
      {"timeout 1500.5", R"([{"timeoutMs":1500.5}])", "invalid type: floating point `1500.5`, expected u64"},
      {"timeout -1", R"([{"timeoutMs":-1}])", "invalid value: integer `-1`, expected u64"},
      {"timeout null", R"([{"timeoutMs":null}])", "invalid type: null, expected u64"},
      {"enabled as text", R"([{"enabled":"true"}])", "invalid type: string \"true\", expected a boolean"},
      {"pattern null", R"([{"pattern":null}])", "invalid type: null, expected a string"},
      {"third rule refused", R"([{"pattern":"a"},{"pattern":"b"},"c"])", "invalid type: string \"c\", expected struct ExpectRule"},
      {"not a list", R"({"pattern":"a"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    testing::expect_outcome(expect_rules_from_json(Json::parse(c.rules)), c.error, c.what);
  }

  const auto only_pattern = expect_rule_from_json(Json::parse(R"({"pattern":"a","pattern":"login:","Mode":"x"})"));
  ASSERT_TRUE(only_pattern.ok());
  ExpectRule expected;
  expected.pattern = "login:";
  EXPECT_EQ(only_pattern.value(), expected);
  EXPECT_EQ(expect_rule_from_json(Json::parse(R"(["r1","password:","secret"])")).value().mode, "substring");
}

}  // namespace
}  // namespace corvix
