// What the writers emit: escaping, compact and pretty layout, member order and
// omissions, and the sorted members of a JSON value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/tab_config.h"
#include "tab_generator.h"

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

}  // namespace
}  // namespace corvix
