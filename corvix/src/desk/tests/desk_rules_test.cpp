// The pure rules of desk tabs and hosting in tables: viewer keys, relay URLs,
// qualities and command lines; the agent's command line, marker names,
// lifetimes and failure classes; the virtual display's script texts and
// readers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "desk/hosting/agent_copy.h"
#include "desk/hosting/explain.h"
#include "desk/hosting/hosting.h"
#include "bridge/command.h"
#include "desk/vdd.h"
#include "desk/viewer_registry.h"
#include "desk/viewer_launch.h"
#include "tests/support/temp_folder.h"

namespace corvix::desk {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

TEST(ViewerKey, DeviceIdTrimmedElseRoom) {
  EXPECT_EQ(viewer_key("  dev1\t", "r"), "dev:dev1");
  EXPECT_EQ(viewer_key(" \u3000 ", " r 1"), "room: r 1");
  EXPECT_EQ(viewer_key("", "r"), "room:r");
}

TEST(ViewerRelayUrl, Cases) {
  struct Case {
    std::string relay;
    std::optional<std::string> wss;
    std::string url;
  };
  for (const Case& c : {Case{"x:1", std::string("wss://10.0.0.5:443///"), "wss://10.0.0.5:443"},
                        Case{"10.0.0.5:7000", std::string("wss:///"), "ws://10.0.0.5:7000"},
                        Case{"10.0.0.5:7000", std::nullopt, "ws://10.0.0.5:7000"},
                        Case{" wss://10.0.0.5:443 ", std::nullopt, "wss://10.0.0.5:443"},
                        Case{"ws://h:1", std::string("ws://other:2"), "ws://h:1"},
                        Case{"   ", std::nullopt, ""}})
    EXPECT_EQ(viewer_relay_url(c.relay, c.wss), c.url) << c.relay;
}

TEST(ViewerCommandLine, QualitiesEmbedAndTicketDescriptor) {
  EXPECT_EQ(effective_quality(3, 2), 2);
  EXPECT_EQ(effective_quality(1, 3), 1);
  EXPECT_EQ(effective_quality(0, 2), std::nullopt);
  EXPECT_EQ(effective_quality(std::nullopt, 1), std::nullopt);
  EXPECT_EQ(effective_quality(2, 4), 2);
  EXPECT_EQ(embed_value(0x5c0a3e, 10, 52, 1280, 720), "5c0a3e,10,52,1280,720");
  EXPECT_EQ(embed_value(0x5c0a3e, -3, 0, 0, 720), std::nullopt);
  EXPECT_EQ(embed_value(0, 0, 0, 10, 10), std::nullopt);

  ViewerLaunch launch{"ws://h:1", "room1", true, "h:1", "", 2, 2, std::string("ab,1,2,3,4")};
  EXPECT_EQ(build_viewer_command_line(launch),
            (Args{"--desk-view", "ws://h:1", "room1", "--ticket-fd", "0", "--direct-relay", "h:1", "--title",
                  "ZembrikShell 远程桌面 — room1", "--quality", "2", "--qcap", "2", "--embed", "ab,1,2,3,4"}));
  ViewerLaunch bare{"", "r", false, "", "T", std::nullopt, 4, std::nullopt};
  EXPECT_EQ(build_viewer_command_line(bare), (Args{"--desk-view", "", "r", "--title", "T"}));
}

TEST(DeskHostArguments, ElevenWithoutCapThirteenWithAndNoTicket) {
  HostRequest request{"r:1", "rm", "SECRET", false, std::nullopt};
  const auto plain = desk_host_arguments(request, "/d/desk/rm.ready", 3600s);
  EXPECT_EQ(plain, (Args{"desk-host", "--relay", "r:1", "--room", "rm", "--token", "-", "--secs", "3600",
                         "--ready-file", "/d/desk/rm.ready"}));
  request.quality_cap = 2;
  const auto capped = desk_host_arguments(request, "/m", 3600s);
  ASSERT_EQ(capped.size(), 13u);
  EXPECT_EQ(capped[11], "--qcap");
  EXPECT_EQ(capped[12], "2");
  for (const auto& a : capped) EXPECT_EQ(a.find("SECRET"), std::string::npos);
}

TEST(HostingTexts, MarkerNamesLifetimesAndFailureClasses) {
  EXPECT_EQ(marker_name("a b/c"), "a_b_c.ready");
  EXPECT_EQ(marker_name("room/1:x"), "room_1_x.ready");
  EXPECT_EQ(marker_name("房间-1"), "__-1.ready");
  EXPECT_EQ(lifetime_text(2500ms), "2.5s");
  EXPECT_EQ(lifetime_text(12ms), "12ms");
  EXPECT_EQ(lifetime_text(3us), "3µs");
  EXPECT_EQ(lifetime_text(40ns), "40ns");

  struct Case {
    std::string log;
    std::optional<int> code;
    AgentFailure failure;
  };
  for (const Case& c : {Case{"desk-host 失败：X11 连接：needs an X11 session", 1, AgentFailure::no_display},
                        Case{"desk-host 失败：推流目标「x/r」非法：bad", 1, AgentFailure::relay_refused},
                        Case{"connect: Connection refused", 1, AgentFailure::relay_unreachable},
                        Case{"", std::nullopt, AgentFailure::no_log},
                        Case{"something else", 3, AgentFailure::agent_failed}})
    EXPECT_EQ(classify_agent_log(c.log, c.code), c.failure) << c.log;
  const std::string text =
      explain_agent_exit("采集进程启动后立刻退出了", std::nullopt, "/home/alice/x: 推流目标「x」非法", 1);
  EXPECT_EQ(text.rfind("采集进程启动后立刻退出了 —— ", 0), 0u);
  EXPECT_EQ(text.find("/home/alice"), std::string::npos);
  EXPECT_EQ(explain_agent_exit("H", std::string("note"), "log", 1), "H —— note");

  // An exit 77 names the cause the agent saw last: its controller leaving or the local Stop sharing.
  const std::string left = "DeskHost 是控制端断开（输入通道关闭或久无输入）结束的 ⇒ 退出码 77（宿主认到就不重拉）\n";
  const std::string stopped = "DeskHost 是被控端点「停止共享」结束的 ⇒ 退出码 77（宿主认到就不重拉）\n";
  EXPECT_TRUE(agent_saw_controller_leave(left));
  EXPECT_FALSE(agent_saw_controller_leave(stopped));
  EXPECT_FALSE(agent_saw_controller_leave(left + stopped));
  EXPECT_TRUE(agent_saw_controller_leave(stopped + left));
  EXPECT_FALSE(agent_saw_controller_leave(""));
  const std::string closed = "DeskHost 是输入通道的中继连接关闭结束的 ⇒ 退出码 77（宿主认到就不重拉）\n";
  EXPECT_TRUE(agent_saw_controller_leave(closed));
  EXPECT_TRUE(agent_saw_controller_leave(stopped + closed));
  EXPECT_FALSE(agent_saw_controller_leave(closed + stopped));
}

TEST(VirtualDisplay, FiltersScriptsAndReaders) {
  EXPECT_EQ(vdd_name_filter({"Virtual Display Driver", "evil'); rm", "ZembrikShell DisPlay Driver"}),
            (Args{"$_.FriendlyName -eq 'Virtual Display Driver'", "$_.FriendlyName -eq 'ZembrikShell DisPlay Driver'"}));
  EXPECT_EQ(vdd_count_present_script(),
            "(Get-PnpDevice -Class Display -ErrorAction SilentlyContinue | Where-Object { ($_.FriendlyName -eq 'Virtual "
            "Display Driver' -or $_.FriendlyName -eq 'ZembrikShell DisPlay Driver') -and $_.Present -eq $true } | "
            "Measure-Object).Count");
  EXPECT_EQ(vdd_all_instance_ids_script(),
            "(Get-PnpDevice -Class Display -ErrorAction SilentlyContinue | Where-Object { ($_.FriendlyName -eq 'Virtual "
            "Display Driver' -or $_.FriendlyName -eq 'ZembrikShell DisPlay Driver') } | Select-Object -ExpandProperty "
            "InstanceId) -join ';'");
  EXPECT_NE(vdd_count_disabled_script().find("-and $_.Problem -eq 'CM_PROB_DISABLED' }"), std::string::npos);
  for (const auto& [text, positive] : {std::pair{" 2\r\n", true}, {"+1", true}, {"0", false}, {"-1", false},
                                       {"", false}, {"4294967296", false}, {"1a", false}, {"4294967295", true}})
    EXPECT_EQ(vdd_count_positive(text), positive) << text;
  EXPECT_EQ(vdd_split_instance_ids(" A\\1 ;;B\\2; "), (Args{"A\\1", "B\\2"}));
  const std::string script = vdd_import_certificates_script("C:\\it's\\mttvdd.cat");
  EXPECT_EQ(script.substr(0, script.find('\n')), "$catBytes=[System.IO.File]::ReadAllBytes('C:\\it''s\\mttvdd.cat')");
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 5);
  EXPECT_EQ(script.substr(script.rfind('\n') + 1), "Write-Output \"$n\"");
  const std::string xml = vdd_settings_xml();
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<vdd_settings>", 0), 0u);
  EXPECT_LT(xml.find("<width>1920</width>"), xml.find("<width>1366</width>"));
  EXPECT_LT(xml.find("<width>3840</width>"), xml.find("<width>800</width>"));
  EXPECT_NE(xml.find("<HardwareCursor>true</HardwareCursor>"), std::string::npos);
  EXPECT_EQ(xml.find("\n", 0), xml.find("\r\n") + 1);
  EXPECT_EQ(nefcon_install_arguments("C:\\v\\MttVDD.inf"), (Args{"install", "C:\\v\\MttVDD.inf", "Root\\MttVDD"}));
  EXPECT_EQ(pnputil_switch_arguments(false, "X"), (Args{"/disable-device", "X"}));
  EXPECT_EQ(vdd_powershell_arguments("s").back(), "s");
}

TEST(VirtualDisplay, UnsupportedHere) {
  const VddStatus status = vdd_status_here();
  EXPECT_FALSE(status.supported);
  EXPECT_FALSE(status.installed);
  for (const auto& result : {vdd_install_driver(), vdd_remove_driver()}) {
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("not supported on this platform"), std::string::npos);
  }
}

class AgentCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
    std::ofstream(dir_ / "quenlo", std::ios::binary) << std::string(200000, 'q');
  }
  zembrik::testing::TempFolder temp_;
  std::filesystem::path dir_;
};

TEST_F(AgentCopy, WrittenPrivateVerifiedAndLeftAloneWhenUpToDate) {
  const auto target = dir_ / "bin" / "quenlo";
  ASSERT_TRUE(write_agent_copy(dir_ / "quenlo", target));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(file_sha256(target).value(), file_sha256(dir_ / "quenlo").value());
  const auto written = std::filesystem::last_write_time(target);
  ASSERT_TRUE(write_agent_copy(dir_ / "quenlo", target));
  EXPECT_EQ(std::filesystem::last_write_time(target), written);
  // A stale copy is replaced; no temporary is left beside it.
  std::ofstream(target, std::ios::binary | std::ios::trunc) << "old";
  ASSERT_TRUE(write_agent_copy(dir_ / "quenlo", target));
  EXPECT_EQ(file_sha256(target).value(), file_sha256(dir_ / "quenlo").value());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "bin"), {}), 1);
}

TEST_F(AgentCopy, TheRelayCaAndSettingsGoBesideTheCopy) {
  const auto bin = dir_ / "bin";
  ASSERT_TRUE(write_agent_companions(dir_, bin));  // the installed program has none: nothing is written
  EXPECT_FALSE(std::filesystem::exists(bin / "_proto_relay_ca.pem"));
  std::ofstream(dir_ / "_proto_relay_ca.pem") << "-----BEGIN CERTIFICATE-----\n";
  std::ofstream(dir_ / "_proto_enc.txt") << "relay_name=relay.example\n";
  ASSERT_TRUE(write_agent_companions(dir_, bin));
  for (const char* name : kAgentCompanions) {
    EXPECT_EQ(file_sha256(bin / name).value(), file_sha256(dir_ / name).value()) << name;
    struct stat info {};
    ASSERT_EQ(::stat((bin / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
  }
  // A changed CA replaces the stale copy; a link standing in for one is not followed.
  std::ofstream(dir_ / "_proto_relay_ca.pem", std::ios::trunc) << "-----BEGIN CERTIFICATE-----\nnew\n";
  ASSERT_TRUE(write_agent_companions(dir_, bin));
  EXPECT_EQ(file_sha256(bin / "_proto_relay_ca.pem").value(), file_sha256(dir_ / "_proto_relay_ca.pem").value());
  std::filesystem::remove(dir_ / "_proto_enc.txt");
  std::filesystem::create_symlink(dir_ / "quenlo", dir_ / "_proto_enc.txt");
  EXPECT_FALSE(write_agent_companions(dir_, bin));
}

TEST_F(AgentCopy, NamedAgentMustBeARegularFile) {
  ::setenv(kAgentPathVariable, dir_.c_str(), 1);
  const auto chosen = choose_agent(dir_ / "bin");
  ::unsetenv(kAgentPathVariable);
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), std::string(kAgentPathVariable) + " 指向的文件不存在：" + dir_.string());
}

// desk_list names every key; a viewer without a window found has "hwnd": null;
// an unsendable character is named only when there is one.
TEST(DeskListEntries, AViewerWithoutAWindowHasANullHwnd) {
  const std::vector<ViewerListEntry> entries{{"dev:d1", 41, "r1", true, std::nullopt, false, ""},
                                             {"dev:d2", 42, "r2", true, 0x2a00001, true, "", false, false, "ß"}};
  EXPECT_EQ(bridge::to_json(entries),
            R"([{"key":"dev:d1","pid":41,"room":"r1","alive":true,"hwnd":null,"firstPresent":false,"unencrypted":false,)"
            R"("pictureData":false,"interrupted":false},)"
            R"({"key":"dev:d2","pid":42,"room":"r2","alive":true,"hwnd":44040193,"firstPresent":true,"unencrypted":false,)"
            R"("pictureData":false,"unsendableKey":"ß","interrupted":false}])");
}

}  // namespace
}  // namespace corvix::desk
