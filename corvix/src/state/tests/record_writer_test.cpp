// What the writers emit: escaping, compact and pretty layout, member order and
// omissions, the sorted members of a JSON value, and the keys and presences that
// a one-line description gives its members.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "record_cases.h"
#include "state/tab_config.h"
#include "tab_generator.h"

namespace {

// One member of each kind a one-line description can give.
struct DescribedProbe {
  std::string id;
  std::optional<int> note;
  std::string outText;
  std::optional<int> code;
  int count = 7;
  std::vector<int> tags;

  bool operator==(const DescribedProbe&) const = default;
};

}  // namespace

namespace zembrik::record {
ZEMBRIK_RECORD(DescribedProbe, id, note, (outText, json_key("out")), (code, nullable), (count, defaulted),
               (tags, defaulted_omitted_when_empty));
}  // namespace zembrik::record

namespace corvix {
namespace {

TabConfig minimal_tab() {
  TabConfig t;
  t.id = "a";
  t.name = "b";
  return t;
}

TEST(RecordWriter, EscapesOnlyWhatJsonRequires) {
  TabConfig t = minimal_tab();
  t.name = "a\t\"/é\\\b\f\n\r\x01\x1f\x7f🔒";
  EXPECT_EQ(tab_config_to_json(t),
            R"({"id":"a","name":"a\t\"/é\\\b\f\n\r\u0001\u001f)"
            "\x7f🔒"
            R"(","shellType":"cmd","cwd":"","neverClose":false})");
}

TEST(RecordWriter, PrettyLayoutStandsOnItsOwnLines) {
  const SplitPaneLayout layout{SplitOrientation::vertical, {"main", "second"}, "main"};
  EXPECT_EQ(split_pane_layout_to_json_pretty(layout),
            "{\n"
            "  \"orientation\": \"vertical\",\n"
            "  \"panes\": [\n"
            "    \"main\",\n"
            "    \"second\"\n"
            "  ],\n"
            "  \"activePaneId\": \"main\"\n"
            "}");
  EXPECT_EQ(split_pane_layout_to_json(layout), R"({"orientation":"vertical","panes":["main","second"],"activePaneId":"main"})");
}

TEST(RecordWriter, PrettyTabNestsAndKeepsEmptyListsOnTheirLine) {
  TabConfig t = minimal_tab();
  t.sshPortForwards = std::vector<SshPortForward>{};
  t.splitLayout = SplitPaneLayout{SplitOrientation::horizontal, {}, "main"};
  EXPECT_EQ(tab_config_to_json_pretty(t),
            "{\n"
            "  \"id\": \"a\",\n"
            "  \"name\": \"b\",\n"
            "  \"shellType\": \"cmd\",\n"
            "  \"cwd\": \"\",\n"
            "  \"neverClose\": false,\n"
            "  \"sshPortForwards\": [],\n"
            "  \"splitLayout\": {\n"
            "    \"orientation\": \"horizontal\",\n"
            "    \"panes\": [],\n"
            "    \"activePaneId\": \"main\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(tab_config_to_json(t),
            R"({"id":"a","name":"b","shellType":"cmd","cwd":"","neverClose":false,"sshPortForwards":[],)"
            R"("splitLayout":{"orientation":"horizontal","panes":[],"activePaneId":"main"}})");
}

TEST(RecordWriter, MembersInDeclarationOrderAbsentOnesLeftOut) {
  const TabConfig full = testing::full_tab(3);
  const auto ordered = nlohmann::ordered_json::parse(tab_config_to_json(full));
  std::vector<std::string> written;
  for (const auto& member : ordered.items()) written.push_back(member.key());
  std::vector<std::string> declared;
  for (const auto& field : record::Describe<TabConfig>::fields) declared.emplace_back(field.name);
  EXPECT_EQ(written, declared);

  SshPortForward forward{"f", "dynamic", std::nullopt, 1080, std::nullopt, std::nullopt, true};
  EXPECT_EQ(port_forward_to_json(forward), R"({"id":"f","type":"dynamic","localPort":1080,"enabled":true})");
  EXPECT_EQ(port_forward_to_json_pretty(forward),
            "{\n  \"id\": \"f\",\n  \"type\": \"dynamic\",\n  \"localPort\": 1080,\n  \"enabled\": true\n}");
}

TEST(RecordWriter, JsonValueSortsMembersByName) {
  EXPECT_EQ(tab_config_to_value(minimal_tab()).dump(), R"({"cwd":"","id":"a","name":"b","neverClose":false,"shellType":"cmd"})");
  SshPortForward forward{"f", "local", "127.0.0.1", 8080, std::nullopt, 80, false};
  EXPECT_EQ(port_forward_to_value(forward).dump(),
            R"({"enabled":false,"id":"f","localHost":"127.0.0.1","localPort":8080,"remotePort":80,"type":"local"})");
  EXPECT_EQ(split_pane_layout_to_value({SplitOrientation::vertical, {"main"}, "main"}).dump(),
            R"({"activePaneId":"main","orientation":"vertical","panes":["main"]})");
  EXPECT_EQ(split_orientation_to_value(SplitOrientation::horizontal), Json("horizontal"));
}

TEST(RecordDescription, KeysAndPresencesFollowFromMembersAndOptions) {
  using record::Presence;
  const auto& fields = record::Describe<DescribedProbe>::fields;
  std::vector<std::pair<std::string, Presence>> described;
  for (const auto& field : fields) described.emplace_back(field.name, field.presence);
  const std::vector<std::pair<std::string, Presence>> expected = {
      {"id", Presence::required},     {"note", Presence::optional},   {"out", Presence::required},
      {"code", Presence::optional},   {"count", Presence::defaulted}, {"tags", Presence::defaulted},
  };
  EXPECT_EQ(described, expected);
  EXPECT_EQ(record::Codec<DescribedProbe>::type_name(), "DescribedProbe");

  DescribedProbe probe;
  EXPECT_EQ(record::to_text(probe, record::Style::compact), R"({"id":"","out":"","code":null,"count":7})");
  probe.note = 2;
  probe.code = 3;
  probe.tags = {1};
  EXPECT_EQ(record::to_text(probe, record::Style::compact),
            R"({"id":"","note":2,"out":"","code":3,"count":7,"tags":[1]})");
  EXPECT_EQ(record::to_value(probe).dump(), R"({"code":3,"count":7,"id":"","note":2,"out":"","tags":[1]})");

  testing::expect_cases<DescribedProbe>({
      {"only the required members", R"({"id":"a","out":"b"})", ""},
      {"member name instead of its key", R"({"id":"a","outText":"b"})", "missing field `out`"},
      {"required member left out", R"({"out":"b","code":null})", "missing field `id`"},
      {"defaulted members left out of an array", R"(["a",null,"b",null])", ""},
      {"nullable member left out of an array", R"(["a",null,"b"])",
       "invalid length 3, expected struct DescribedProbe with 6 elements"},
  });
  const auto read = record::from_text<DescribedProbe>(R"({"id":"a","out":"b"})");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().count, 7);
  EXPECT_EQ(read.value().outText, "b");
}

}  // namespace
}  // namespace corvix
