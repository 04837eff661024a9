// The local-file, configuration, wallpaper and update commands reach their
// bodies through the command table and answer JSON or one message.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "bridge/dispatcher.h"
#include "command_tables/all_commands.h"
#include "scoped_env.h"

namespace corvix {
namespace {

using record::Json;

bridge::Answer call(bridge::Dispatcher& dispatcher, const char* command, const Json& payload) {
  std::promise<bridge::Answer> answer;
  dispatcher.dispatch({command, payload, {}, [&](bridge::Answer a) { answer.set_value(a); }});
  return answer.get_future().get();
}

TEST(ServiceCommands, AnswerThroughTheTable) {
  testing::TempFolder folder;
  testing::ScopedEnv env;
  env.set("HOME", folder.path().string());
  env.set("XDG_CONFIG_HOME", "");
  std::ofstream(folder / "note.txt") << "hello";
  App app;
  bridge::Dispatcher dispatcher(app, all_commands());
  using bridge::Outcome;
  const std::string base = folder.path().string();
  const std::vector<std::tuple<const char*, Json, Outcome, std::string>> cases = {
      {"read_text_file", {{"path", base + "/note.txt"}}, Outcome::ok, "\"hello\""},
      {"local_stat", {{"path", base + "/missing"}}, Outcome::failed, "\"Failed to read local metadata: No such file or directory\""},
      {"local_mkdir", {{"path", base + "/d/e"}}, Outcome::ok, "null"},
      {"local_remove", {{"path", base + "/d"}, {"isDir", true}}, Outcome::ok, "null"},
      {"local_desktop_path", Json::object(), Outcome::ok, "\"" + base + "/Desktop\""},
      {"ssh_config_hosts", Json::object(), Outcome::ok, "[]"},
      {"wallpaper_read_image", {{"path", base + "/note.txt"}}, Outcome::failed, "\"unsupported\""},
      {"diagnostic_export", {{"path", base + "/r/report.json"}, {"report", {{"k", 1}}}}, Outcome::ok, "null"},
      {"update_install", {{"installerUrl", " "}, {"installerSha256", ""}}, Outcome::failed, "\"Installer URL is empty.\""},
      {"local_open_file", {{"path", "x"}, {"editorPath", base + "/none"}}, Outcome::failed,
       "\"Failed to open editor: No such file or directory\""},
  };
  for (const auto& [command, payload, outcome, json] : cases) {
    const bridge::Answer answer = call(dispatcher, command, payload);
    EXPECT_EQ(answer.outcome, outcome) << command;
    EXPECT_EQ(answer.json, json) << command;
  }
  const bridge::Answer listed = call(dispatcher, "local_list", {{"path", base}});
  ASSERT_EQ(listed.outcome, Outcome::ok);
  EXPECT_EQ(Json::parse(listed.json).size(), 2u);  // note.txt and r
  const bridge::Answer refused = call(dispatcher, "usage_report", {{"token", "t"}, {"payload", {{"deviceId", "d"}}}});
  EXPECT_EQ(refused.outcome, Outcome::bad_arguments);
}

}  // namespace
}  // namespace corvix
