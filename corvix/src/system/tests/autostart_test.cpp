// Start at logon: the XDG autostart entry, and the builders of the Windows
// scheduled-task script.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fstream>

#include "system/autolaunch_script.h"
#include "answered_call.h"
#include "system/autostart.h"
#include "bridge/dispatcher.h"
#include "scoped_env.h"
#include "store_fixture.h"
#include "suite_commands.h"
#include "tests/support/eventually.h"

namespace corvix {
namespace {

namespace fs = std::filesystem;

using testing::answered_call;

TEST(Autostart, EntryWrittenReadBackAndRemoved) {
  testing::TempFolder config;
  testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", config.path().string());
  App app;
  bridge::Dispatcher dispatcher(app, testing::suite_commands());
  EXPECT_EQ(answered_call(dispatcher, "autolaunch_status", bridge::Json::parse("{}")).json,
            R"({"installed":false,"elevated":)" + std::string(::geteuid() == 0 ? "true" : "false") +
                R"(,"supported":true})");
  const auto enabled = answered_call(dispatcher, "autolaunch_set", bridge::Json::parse(R"({"enabled": true})"));
  EXPECT_EQ(enabled.outcome, bridge::Outcome::ok);
  EXPECT_EQ(enabled.json, "\"task:created,power:standby-skip,power:hibernate-skip\"");
  const fs::path entry = config / "autostart/com.zembrik.corvix.desktop";
  std::ifstream in(entry);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"" + exe + "\"\n"), std::string::npos) << text;
  EXPECT_TRUE(
      answered_call(dispatcher, "autolaunch_status", bridge::Json::parse("{}")).json.starts_with(R"({"installed":true,)"));

  // Off is kept as a hidden entry, so an elevated start does not switch it on again.
  EXPECT_EQ(answered_call(dispatcher, "autolaunch_set", bridge::Json::parse(R"({"enabled": false})")).json,
            "\"task:deleted\"");
  EXPECT_EQ(autostart_state(), AutostartState::switched_off);
  EXPECT_TRUE(
      answered_call(dispatcher, "autolaunch_status", bridge::Json::parse("{}")).json.starts_with(R"({"installed":false,)"));
  register_autostart_at_start(app);
  EXPECT_EQ(answered_call(dispatcher, "autolaunch_set", bridge::Json::parse(R"({"enabled": false})")).json,
            "\"task:deleted\"");  // already off
  EXPECT_EQ(autostart_state(), AutostartState::switched_off);
}

TEST(Autostart, AnElevatedStartRegistersOnlyWhenThereIsNoEntry) {
  testing::TempFolder config;
  testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", config.path().string());
  App app;
  EXPECT_EQ(autostart_state(), AutostartState::absent);
  register_autostart_at_start(app);
  zembrik::testing::eventually([&] { return autostart_state() != AutostartState::absent; }, std::chrono::seconds(20));
  EXPECT_EQ(autostart_state(), AutostartState::on);
}

TEST(Autostart, ExecQuoting) {
  EXPECT_EQ(autostart_entry_text("/opt/my app/corvix").value().find("Exec=\"/opt/my app/corvix\"\n") != std::string::npos, true);
  const std::string text = autostart_entry_text("/o\"d $x`y\\z%1").value();
  EXPECT_NE(text.find("Exec=\"/o\\\\\"d \\\\$x\\\\`y\\\\\\\\z%%1\"\n"), std::string::npos) << text;
  EXPECT_EQ(autostart_entry_text("/a\nb").error(), "the program's path holds a line break");
  EXPECT_FALSE(autostart_entry_text(""));
}

TEST(AutolaunchScript, BuildersAndResult) {
  EXPECT_EQ(autolaunch_result_file("/tmp", 1234), fs::path("/tmp/zembrik-autolaunch-1234.json"));
  EXPECT_EQ(autolaunch_result_file("/tmp", -5), fs::path("/tmp/zembrik-autolaunch-0.json"));
  EXPECT_EQ(autolaunch_script_arguments(true, "/tmp/r.json"), (std::vector<std::string>{"-Mode", "enable", "-Out", "/tmp/r.json"}));
  EXPECT_EQ(autolaunch_script_arguments(false, "r")[1], "disable");
  EXPECT_EQ(powershell_single_quoted("C:\\O'Brien\\app.exe"), "'C:\\O''Brien\\app.exe'");

  const std::string script = autolaunch_script_text("C:\\Program Files\\O'Brien\\corvix.exe");
  for (const char* part : {"$ErrorActionPreference = 'Stop'", "function Invoke-Native", "$tn = 'ZembrikShellUnattended'",
                           "$exe = 'C:\\Program Files\\O''Brien\\corvix.exe'", "$tr = '\"' + $exe + '\"'",
                           "'/SC', 'ONLOGON', '/RL', 'HIGHEST', '/F'", "throw \"schtasks create exit $c\"",
                           "powercfg /change standby-timeout-ac 0", "'power:hibernate-skip'", "'/Delete', '/TN', $tn, '/F'",
                           "'task:deleted'", "UTF8Encoding($false)", "ConvertTo-Json -Compress"})
    EXPECT_NE(script.find(part), std::string::npos) << part;

  EXPECT_EQ(read_autolaunch_result(Json{{"ok", true}, {"mode", "enable"}, {"log", "task:created"}}).value(), "task:created");
  EXPECT_EQ(read_autolaunch_result(Json{{"ok", true}}).value(), "");
  EXPECT_EQ(read_autolaunch_result(Json{{"ok", false}, {"error", "schtasks create exit 1"}}).error(), "schtasks create exit 1");
  EXPECT_EQ(read_autolaunch_result(Json{{"ok", "true"}, {"error", 5}}).error(), "未知错误");
  EXPECT_EQ(run_autolaunch_script(true).error(), "not supported on this platform");
}

}  // namespace
}  // namespace corvix
