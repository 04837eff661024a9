// TabConfig, ShellType, SshPortForward and SplitPaneLayout: what each reader
// accepts, the exact message for what it refuses, and what the writers emit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_cases.h"
#include "state/tab_config.h"

namespace corvix {
namespace {

using testing::expect_cases;
using testing::kEnd;
using testing::kSame;
using testing::kSkip;
using testing::RecordCase;

const std::string kShellNames =
    "one of `cmd`, `powershell`, `wsl`, `zsh`, `bash`, `ssh`, `ftp`, `ftps`, `rdp`, `desk`";

// A tab around one member: {"id":"a","name":"b",<member>}; the member starts at column 21.
std::string tab_with(const std::string& member) { return R"({"id":"a","name":"b",)" + member + "}"; }

// The first n elements of a positional tab: "a", "b", "bash", "/", false, then nulls.
std::string positional(int n) {
  static const char* const head[] = {R"("a")", R"("b")", R"("bash")", R"("/")", "false"};
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    if (i) out += ',';
    out += i < 5 ? head[i] : "null";
  }
  return out + "]";
}

TEST(TabConfigRead, MembersAndTheirKinds) {
  const std::string ps = tab_with(R"("shellType":"PowerShell")");
  expect_cases<TabConfig>({
      {"id and name only", R"({"id":"a","name":"b"})", ""},
      {"no id, no name", "{}", "missing field `id`"},
      {"no name", R"({"id":"a"})", "missing field `name`"},
      {"no id", R"({"name":"b"})", "missing field `id`"},
      {"member name in another case", R"({"Id":"a","name":"b"})", "missing field `id`"},
      {"unknown members are skipped", tab_with(R"("ssh_port":1,"SSHPORT":[{}],"expectRules":[{"a":1}],"deskQCap":2)"), ""},
      {"shellType null", tab_with(R"("shellType":null)"), "expected value", 34,
       "invalid type: null, expected string or map"},
      {"cwd null", tab_with(R"("cwd":null)"), "invalid type: null, expected a string", 31},
      {"neverClose null", tab_with(R"("neverClose":null)"), "invalid type: null, expected a boolean", 38},
      {"optional members null", tab_with(R"("groupId":null,"sshPort":null,"splitLayout":null)"), ""},
      {"shellType wrong case", ps, "unknown variant `PowerShell`, expected " + kShellNames, 45},
      {"shellType as unit object", tab_with(R"("shellType":{ "ssh" : null })"), ""},
      {"shellType object with a value", tab_with(R"("shellType":{"ssh":1})"), "invalid type: integer `1`, expected unit", 41},
      {"shellType empty object", tab_with(R"("shellType":{})"), "expected value", 35,
       "invalid value: map, expected map with a single key"},
      {"shellType object with two names", tab_with(R"("shellType":{"cmd":null,"ssh":null})"), "expected value", 44,
       "invalid value: map, expected map with a single key"},
      {"shellType as a number", tab_with(R"("shellType":5)"), "expected value", 34,
       "invalid type: integer `5`, expected string or map"},
      {"sshPort 65535", tab_with(R"("sshPort":65535)"), ""},
      {"sshPort 65536", tab_with(R"("sshPort":65536)"), "invalid value: integer `65536`, expected u16", 36},
      {"sshPort 22.0", tab_with(R"("sshPort":22.0)"), "invalid type: floating point `22.0`, expected u16", 35},
      {"sshPort \"22\"", tab_with(R"("sshPort":"22")"), "invalid type: string \"22\", expected u16", 35},
      {"ftpPassive \"true\"", tab_with(R"("ftpPassive":"true")"), "invalid type: string \"true\", expected a boolean", 40},
      {"ftpPassive 1", tab_with(R"("ftpPassive":1)"), "invalid type: integer `1`, expected a boolean", 35},
      {"forwards empty", tab_with(R"("sshPortForwards":[])"), ""},
      {"forwards as an object", tab_with(R"("sshPortForwards":{})"), "invalid type: map, expected a sequence", 39},
      {"forward null", tab_with(R"("sshPortForwards":[null])"), "invalid type: null, expected struct SshPortForward", 44},
      {"bad forward deep inside", tab_with(R"("sshPortForwards":[{"id":"f","type":"local","enabled":true},{"id":"g","type":"x"}])"),
       "missing field `enabled`", 102},
      {"layout without activePaneId", tab_with(R"("splitLayout":{"orientation":"vertical","panes":[]})"),
       "missing field `activePaneId`", 72},
      {"id twice", R"({"id":"a","id":"b","name":"c"})", "duplicate field `id`", 14, ""},
      {"null id twice", R"({"id":null,"id":"b","name":"c"})", "invalid type: null, expected a string", 10, ""},
      {"several bad members", R"({"name":1,"cwd":2,"id":"a"})", "invalid type: integer `1`, expected a string", 9,
       "invalid type: integer `2`, expected a string"},
      {"a number", "5", "invalid type: integer `5`, expected struct TabConfig", 1},
      {"null", "null", "invalid type: null, expected struct TabConfig"},
      {"a string", R"("tab")", "invalid type: string \"tab\", expected struct TabConfig"},
  });
}

TEST(TabConfigRead, PositionalForm) {
  const std::string fifty = positional(50);
  const std::string trailing_comma = positional(49).insert(positional(49).size() - 1, ",");
  expect_cases<TabConfig>({
      {"empty", positional(0), "invalid length 0, expected struct TabConfig with 49 elements"},
      {"one element", positional(1), "invalid length 1, expected struct TabConfig with 49 elements"},
      {"two elements", positional(2), "invalid length 5, expected struct TabConfig with 49 elements"},
      {"five elements", positional(5), "invalid length 5, expected struct TabConfig with 49 elements"},
      {"six elements", positional(6), "invalid length 6, expected struct TabConfig with 49 elements"},
      {"48 elements", positional(48), "invalid length 48, expected struct TabConfig with 49 elements"},
      {"49 elements", positional(49), ""},
      {"50 elements", fifty, "trailing characters", static_cast<int>(fifty.size()) - 4,
       "invalid length 50, expected fewer elements in array"},
      {"trailing comma", trailing_comma, "trailing comma", kEnd, kSkip},
  });

  const auto tab = tab_config_from_json_text(positional(49));
  ASSERT_TRUE(tab.ok());
  EXPECT_EQ(tab_config_to_json(tab.value()), R"({"id":"a","name":"b","shellType":"bash","cwd":"/","neverClose":false})");
}

TEST(TabConfigRead, ValuesAsTheyAre) {
  const auto tab = tab_config_from_json_text(
      tab_with(R"("shellType":{"ssh":null},"groupId":null,"sshHost":"","sshPort":0,"sshPortForwards":[],"sshFileProtocol":"SCP ")"));
  ASSERT_TRUE(tab.ok()) << tab.error();
  const TabConfig& t = tab.value();
  EXPECT_EQ(t.shellType, ShellType::ssh);
  EXPECT_EQ(t.cwd, "");
  EXPECT_FALSE(t.neverClose);
  EXPECT_FALSE(t.groupId.has_value());
  EXPECT_EQ(t.sshHost, std::optional<std::string>(""));
  EXPECT_EQ(t.sshPort, std::optional<std::uint16_t>(0));
  EXPECT_EQ(t.sshFileProtocol, std::optional<std::string>("SCP "));
  ASSERT_TRUE(t.sshPortForwards.has_value());
  EXPECT_TRUE(t.sshPortForwards->empty());
  EXPECT_FALSE(t.sshAuthMethod.has_value());
  EXPECT_EQ(tab_config_to_json(t),
            R"({"id":"a","name":"b","shellType":"ssh","cwd":"","neverClose":false,"sshHost":"","sshPort":0,)"
            R"("sshFileProtocol":"SCP ","sshPortForwards":[]})");
}

TEST(TabConfigRead, RepeatedNameInAParsedValueKeepsTheLaterValue) {
  const auto tab = tab_config_from_json_ref(Json::parse(R"({"id":"a","id":"b","name":"c"})"));
  ASSERT_TRUE(tab.ok());
  EXPECT_EQ(tab.value().id, "b");
}

TEST(TabConfigRead, ConsumingReaderTakesTheTexts) {
  Json value = Json::parse(R"({"id":"tab-1","name":"Server","sshHost":"example"})");
  const auto tab = tab_config_from_json_value(std::move(value));
  ASSERT_TRUE(tab.ok());
  EXPECT_EQ(tab.value().sshHost, std::optional<std::string>("example"));
}

TEST(TabConfigRead, ListsMayMixBothForms) {
  const auto tabs = record::from_text<std::vector<TabConfig>>("[" + std::string(R"({"id":"x","name":"y"})") + "," + positional(49) + "]");
  ASSERT_TRUE(tabs.ok()) << tabs.error();
  ASSERT_EQ(tabs.value().size(), 2u);
  EXPECT_EQ(tabs.value()[1].shellType, ShellType::bash);
}

TEST(TabConfigFieldIndex, MapsEveryKeyExactly) {
  const auto& fields = record::Describe<TabConfig>::fields;
  for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(tab_config_field_index(fields[i].name), i);
  EXPECT_EQ(tab_config_field_index("id"), 0u);
  EXPECT_EQ(tab_config_field_index("sessionLogMode"), 48u);
  for (const char* other : {"Id", "ssh_port", " id", "", "expectRules"}) EXPECT_EQ(tab_config_field_index(other), 49u);
  EXPECT_EQ(ssh_port_forward_field_index("enabled"), 6u);
  EXPECT_EQ(ssh_port_forward_field_index("Enabled"), 7u);
  EXPECT_EQ(split_pane_layout_field_index("activePaneId"), 2u);
  EXPECT_EQ(split_pane_layout_field_index("activepaneid"), 3u);
}

TEST(ShellTypeRead, NamesAreExact) {
  EXPECT_EQ(shell_type_variant_index("cmd").value(), ShellType::cmd);
  EXPECT_EQ(shell_type_variant_index("desk").value(), ShellType::desk);
  for (const char* wrong : {"CMD", "PowerShell", " ssh", ""}) {
    const auto type = shell_type_variant_index(wrong);
    ASSERT_FALSE(type.ok()) << wrong;
    EXPECT_EQ(type.error(), "unknown variant `" + std::string(wrong) + "`, expected " + kShellNames);
  }
  for (int i = 0; i < 10; ++i) {
    const auto type = static_cast<ShellType>(i);
    const std::string text = shell_type_to_json(type);
    EXPECT_EQ(shell_type_from_json(text).value(), type);
    EXPECT_EQ(shell_type_from_content(shell_type_to_value(type)).value(), type);
    EXPECT_EQ(shell_type_to_value(type), Json(text.substr(1, text.size() - 2)));
  }
  EXPECT_EQ(shell_type_from_json(R"({ "rdp" : null } )").value(), ShellType::rdp);
  EXPECT_EQ(shell_type_from_json("5").error(), "expected value at line 1 column 1");
  EXPECT_EQ(shell_type_from_content(Json::parse(R"({"ssh":1})")).error(), "invalid type: integer `1`, expected unit");
}

TEST(SshPortForwardRead, Cases) {
  expect_cases<SshPortForward>({
      {"required members only", R"({"id":"f","type":"local","enabled":true})", ""},
      {"no enabled", R"({"id":"f","type":"local"})", "missing field `enabled`"},
      {"only type", R"({"type":"local"})", "missing field `id`"},
      {"port null", R"({"id":"f","type":"local","localPort":null,"enabled":true})", ""},
      {"port 65535", R"({"id":"f","type":"local","localPort":65535,"enabled":true})", ""},
      {"port 65536", R"({"id":"f","type":"local","localPort":65536,"enabled":true})",
       "invalid value: integer `65536`, expected u16", 42},
      {"port -1", R"({"id":"f","type":"local","localPort":-1,"enabled":true})", "invalid value: integer `-1`, expected u16", 39},
      {"port 80.5", R"({"id":"f","type":"local","localPort":80.5,"enabled":true})",
       "invalid type: floating point `80.5`, expected u16", 41},
      {"port as digits", R"({"id":"f","type":"local","localPort":"8080","enabled":true})",
       "invalid type: string \"8080\", expected u16", 43},
      {"id twice, same value", R"({"id":"f","id":"f","type":"local","enabled":true})", "duplicate field `id`", 14, ""},
      {"unknown type kept", R"({"id":"f","type":"LOCAL","enabled":false,"comment":"x"})", ""},
      {"seven values", R"(["f","local",null,8080,null,80,true])", ""},
      {"two values", R"(["f","local"])", "invalid length 2, expected struct SshPortForward with 7 elements"},
      {"eight values", R"(["f","local",null,8080,null,80,true,1])", "trailing characters", 37,
       "invalid length 8, expected fewer elements in array"},
      {"a number", "5", "invalid type: integer `5`, expected struct SshPortForward", 1},
  });

  const auto forward = record::from_text<SshPortForward>(R"({"comment":"x","enabled":true,"type":"LOCAL","id":"f","localPort":null})");
  ASSERT_TRUE(forward.ok());
  EXPECT_EQ(port_forward_to_json(forward.value()), R"({"id":"f","type":"LOCAL","enabled":true})");
}

TEST(SplitPaneLayoutRead, Cases) {
  expect_cases<SplitPaneLayout>({
      {"object", R"({"orientation":"vertical","panes":["main","p"],"activePaneId":"main"})", ""},
      {"orientation as unit object", R"({"orientation":{"horizontal":null},"panes":[],"activePaneId":"m"})", ""},
      {"unknown orientation", R"({"orientation":"diagonal","panes":[],"activePaneId":"m"})",
       "unknown variant `diagonal`, expected `horizontal` or `vertical`", 25},
      {"orientation capitalised", R"({"orientation":"Vertical","panes":[],"activePaneId":"m"})",
       "unknown variant `Vertical`, expected `horizontal` or `vertical`", 25},
      {"no activePaneId", R"({"orientation":"vertical","panes":["main"]})", "missing field `activePaneId`"},
      {"no panes, no activePaneId", R"({"orientation":"vertical"})", "missing field `panes`"},
      {"a pane that is a number", R"({"orientation":"vertical","panes":[1],"activePaneId":"m"})",
       "invalid type: integer `1`, expected a string", 36},
      {"panes null", R"({"orientation":"vertical","panes":null,"activePaneId":"m"})",
       "invalid type: null, expected a sequence", 38},
      {"three values", R"(["vertical",["main","p"],"main"])", ""},
      {"two values", R"(["vertical",["main"]])", "invalid length 2, expected struct SplitPaneLayout with 3 elements"},
  });
}

}  // namespace
}  // namespace corvix
