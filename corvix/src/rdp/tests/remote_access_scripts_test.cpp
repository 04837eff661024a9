// The Remote Desktop set-up scripts: the operations refuse on this platform;
// arguments, file names, script and launcher texts, time-out texts and the
// reading of results in tables.
#include "rdp/setup/remote_access_scripts.h"

#include <gtest/gtest.h>

namespace corvix::rdp::setup {
namespace {

TEST(RemoteAccessScripts, OperationsAreNotSupportedHere) {
  for (const auto& result : {enable_remote_desktop(), repair_remote_desktop(), teardown_remote_access()}) {
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("not supported on this platform"), std::string::npos) << result.error();
  }
  const RemoteAccessResult folded = bootstrap_remote_access();
  EXPECT_TRUE(folded.ok);
  EXPECT_FALSE(folded.listening);
  EXPECT_TRUE(folded.log.starts_with("远程桌面未开成:")) << folded.log;
  EXPECT_NE(folded.log.find("not supported on this platform"), std::string::npos);

  const auto run = run_elevated_script("x", {"-Out", "/tmp/r.json"}, "/tmp/r.json", true, 10, "autolaunch.ps.log");
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "not supported on this platform");
}

TEST(RemoteAccessScripts, ArgumentsNeedAPathAfterOut) {
  struct Case { std::vector<std::string> args; std::string error; };
  for (const Case& c : {Case{{"-Mode", "rdp"}, "脚本参数缺少 -Out（脚本不知道把结果写到哪）"},
                        {{"-out", "x"}, "脚本参数缺少 -Out（脚本不知道把结果写到哪）"},
                        {{"-Mode", "rdp", "-Out"}, "-Out 后面没有跟路径：PowerShell 会报 MissingArgument 且一行都不执行"},
                        {{"-Out", "/tmp/r.json", "-Mode", "rdp"}, ""}}) {
    const Status checked = check_script_arguments(c.args);
    EXPECT_EQ(checked ? "" : checked.error(), c.error);
    // The runner checks before anything else.
    if (!c.error.empty()) {
      EXPECT_EQ(run_elevated_script("x", c.args, "r", false, 10, "l").error(), c.error);
    }
  }
}

TEST(RemoteAccessScripts, OperationTableAndFileNames) {
  struct Case { const ScriptOperation* op; std::vector<std::string> args; int limit; std::string log; std::string stem; std::string fallback; };
  for (const Case& c : {Case{&enable_operation(), {"-Mode", "rdp", "-Out", "/t/r.json"}, 45, "bootstrap.ps.log", "zembrik-rdp-out", "rdp_enable_failed"},
                        {&repair_operation(), {"-Mode", "repair", "-Out", "/t/r.json"}, 10, "repair.ps.log", "zembrik-rdp-repair-out", "rdp_repair_failed"},
                        {&teardown_operation(), {"-Account", "ZembrikShellRDP", "-Out", "/t/r.json"}, 10, "teardown.ps.log", "zembrik-teardown-out", "teardown_failed"}}) {
    EXPECT_EQ(script_arguments(*c.op, "/t/r.json"), c.args);
    EXPECT_EQ(c.op->limit_seconds, c.limit);
    EXPECT_EQ(c.op->log_name, c.log);
    EXPECT_EQ(c.op->result_stem, c.stem);
    EXPECT_EQ(c.op->fallback_error, c.fallback);
  }
  EXPECT_EQ(temp_file_path("/tmp", "zembrik-bootstrap", ".ps1", 1700000000123), "/tmp/zembrik-bootstrap-1700000000123.ps1");
  EXPECT_EQ(temp_file_path("/tmp", "zembrik-rdp-out", ".json", -5), "/tmp/zembrik-rdp-out-0.json");
  EXPECT_EQ(archived_script_name("bootstrap.ps.log"), "bootstrap.last.ps1");
  EXPECT_EQ(archived_script_name("a.ps.log.ps.log"), "a.last.ps1.last.ps1");
  EXPECT_EQ(script_file_bytes("x"), "\xEF\xBB\xBFx");
}

TEST(RemoteAccessScripts, ScriptAndLauncherTexts) {
  const std::string rd = remote_desktop_script_text();
  for (const char* piece : {"param([string]$Mode, [string]$Out)", "$ErrorActionPreference = 'Stop'", "function Invoke-Native",
                            "Mark 'script:start'", "interrupted before result", "Mark 'script:armed'", "Mark 'mode:repair'",
                            "Mark 'mode:rdp'", "fDenyTSConnections", "HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Terminal Server",
                            "Mark 'rdp:enabled'", "'ZembrikShell Remote Desktop'", "Mark 'firewall:deleting'", "Mark 'firewall:adding'",
                            "'localport=3389'", "Mark 'firewall:allowed'", "Mark 'service:setting'", "TermService",
                            "Mark 'service:starting'", "Mark 'service:started'", "Start-Sleep -Milliseconds 300",
                            "Mark ('listening:' + $listening)", "Mark 'script:done'", "exit 3", "UTF8Encoding($false)"})
    EXPECT_NE(rd.find(piece), std::string::npos) << piece;
  // The steps come in the order the result's log lists them.
  EXPECT_LT(rd.find("Mark 'script:start'"), rd.find("Mark 'script:armed'"));
  EXPECT_LT(rd.find("Mark 'firewall:adding'"), rd.find("Mark 'firewall:allowed'"));
  EXPECT_LT(rd.find("Mark ('listening:'"), rd.find("Mark 'script:done'"));

  const std::string teardown = teardown_script_text();
  for (const char* piece : {"param([string]$Account, [string]$Out)", "@('user', $Account, '/delete')", "account:deleted",
                            "account:missing", "account = $Account"})
    EXPECT_NE(teardown.find(piece), std::string::npos) << piece;

  EXPECT_EQ(launcher_text("C:\\T\\it's.ps1", {"-Mode", "rdp", "-Out", "C:\\T\\o'ut.json"}),
            "$ErrorActionPreference = 'Stop'\n"
            "$p = Start-Process -FilePath 'powershell.exe' -Verb RunAs -Wait -PassThru -WindowStyle Hidden `\n"
            "  -ArgumentList @('-NoProfile','-NoLogo','-ExecutionPolicy','Bypass','-File', 'C:\\T\\it''s.ps1', "
            "'-Mode', 'rdp', '-Out', 'C:\\T\\o''ut.json')\n"
            "exit $p.ExitCode\n");
}

TEST(RemoteAccessScripts, TheRemoteDesktopScriptMarksItsStepsInTheLogsOrder) {
  const std::string rd = remote_desktop_script_text();
  std::vector<std::string> marks;
  for (auto at = rd.find("Mark "); at != std::string::npos; at = rd.find("Mark ", at + 1)) {
    const auto start = at + 5;
    const char close = rd[start] == '(' ? ')' : rd[start] == '\'' ? '\'' : 0;
    if (close != 0) marks.push_back(rd.substr(start, rd.find(close, start + 1) + 1 - start));
  }
  // Twelve steps in a run, the mode step being one of the two marks.
  EXPECT_EQ(marks, (std::vector<std::string>{"'script:start'", "'script:armed'", "'mode:repair'", "'mode:rdp'",
                                             "'rdp:enabled'", "'firewall:deleting'", "'firewall:adding'",
                                             "'firewall:allowed'", "'service:setting'", "'service:starting'",
                                             "'service:started'", "('listening:' + $listening)", "'script:done'"}));
  EXPECT_NE(rd.find("if ($Mode -eq 'repair') { Mark 'mode:repair' } else { Mark 'mode:rdp' }"), std::string::npos);
  EXPECT_NE(rd.find("Write-Output ('[' + $watch.ElapsedMilliseconds + ' ms] ' + $Step)"), std::string::npos);
}

TEST(RemoteAccessScripts, TimeOutTexts) {
  EXPECT_EQ(timed_out_text(45, true, "[10 ms] script:start\n"), "脚本执行超过 45 秒，已中止（多半卡在没人点的提权确认上）");
  EXPECT_EQ(timed_out_text(45, false, "[3 ms] script:start\r\n  [40 ms] firewall:adding  \r\nnoise\n"),
            "脚本执行超过 45 秒，已中止（最后完成到 firewall:adding）");
  EXPECT_EQ(timed_out_text(10, false, "starting\n"),
            "脚本执行超过 10 秒，已中止（脚本一行进度都没打出来，卡在 PowerShell 启动或第一个系统调用上）");
}

TEST(RemoteAccessScripts, RunOutcomesAndResults) {
  struct Run { int code; std::optional<std::string> file; bool elevating; std::string error; };
  for (const Run& r : {Run{1, std::nullopt, true, "elevation_cancelled"}, {0, std::nullopt, true, "elevated_no_result"},
                       {3, std::nullopt, false, "script_failed_3"}}) {
    const auto got = run_result(r.code, r.file, r.elevating);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), r.error);
  }
  EXPECT_TRUE(run_result(0, "{nope", false).error().starts_with("解析结果失败: "));
  EXPECT_EQ(run_result(1, R"({"ok":false})", false).value(), Json::parse(R"({"ok":false})"));

  const auto listening_false = remote_access_result(
      enable_operation(), Json::parse(R"({"ok":true,"account":"","listening":false,"log":"script:start,script:done"})"));
  EXPECT_EQ(listening_false.value(), (RemoteAccessResult{true, "", "", false, "script:start,script:done"}));
  EXPECT_TRUE(remote_access_result(repair_operation(), Json::parse(R"({"ok":true,"listening":true})")).value().listening);
  EXPECT_FALSE(remote_access_result(repair_operation(), Json::parse(R"({"ok":true,"listening":"yes"})")).value().listening);
  EXPECT_EQ(remote_access_result(teardown_operation(), Json::parse(R"({"ok":true,"account":"ZembrikShellRDP","log":"account:missing"})")).value(),
            (RemoteAccessResult{true, "ZembrikShellRDP", "", false, "account:missing"}));

  struct Failed { const ScriptOperation* op; std::string json; std::string error; };
  for (const Failed& f : {Failed{&enable_operation(), R"({"ok":false,"error":"interrupted before result","log":""})", "interrupted before result"},
                          {&enable_operation(), R"({"ok":"true"})", "rdp_enable_failed"},
                          {&repair_operation(), R"({"ok":false,"error":3})", "rdp_repair_failed"},
                          {&teardown_operation(), R"([1])", "teardown_failed"}}) {
    const auto got = remote_access_result(*f.op, Json::parse(f.json));
    ASSERT_FALSE(got) << f.json;
    EXPECT_EQ(got.error(), f.error);
  }

  EXPECT_EQ(bootstrap_result(RemoteAccessResult{true, "", "", true, "a,b"}), (RemoteAccessResult{true, "", "", true, "a,b"}));
  EXPECT_EQ(bootstrap_result(Error{"rdp_enable_failed"}), (RemoteAccessResult{true, "", "", false, "远程桌面未开成:rdp_enable_failed"}));
}

}  // namespace
}  // namespace corvix::rdp::setup
