#include "rdp/launch/client_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvix::rdp {
namespace {

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(RdpTarget, HostsAndPorts) {
  struct Case { std::string host; std::uint16_t port; std::string target; };
  for (const Case& c : {Case{"fe80::1", 0, "[fe80::1]:3389"}, {"  [ fe80::1 ]  ", 0, "[fe80::1]:3389"},
                        {"box.lan", 3390, "box.lan:3390"}, {" 10.0.0.2\n", 0, "10.0.0.2:3389"}}) {
    const auto target = rdp_target(c.host, c.port);
    ASSERT_TRUE(target) << c.host;
    EXPECT_EQ(target.value(), c.target) << c.host;
  }
  EXPECT_EQ(rdp_target("  ", 0).error(), "RDP host is empty");
  EXPECT_EQ(rdp_target("[]", 0).error(), "RDP host is empty");
}

TEST(DesktopSize, ClampsAndFixedSizes) {
  struct Case { std::string resolution; int w, h; DesktopSize size; };
  for (const Case& c : {Case{"", 50, 30, {200, 200}}, {"window", 5000, 1000, {4096, 819}},
                        {"", 1000, 6000, {682, 4096}}, {"1920x1080", 300, 300, {1920, 1080}},
                        {"1920X1080", 300, 250, {300, 250}}, {"", 64, 64, {200, 200}}, {"", 8000, 100, {4096, 200}}})
    EXPECT_EQ(desktop_size(c.resolution, c.w, c.h), c.size) << c.resolution << " " << c.w << "x" << c.h;
}

TEST(ClipboardWord, KnownWordsOnly) {
  EXPECT_EQ(clipboard_word(" Remote "), "remote");
  EXPECT_EQ(clipboard_word("OFF"), "off");
  EXPECT_EQ(clipboard_word("both"), "all");
  EXPECT_EQ(clipboard_word(""), "all");
  EXPECT_EQ(clipboard_word(nullptr), "all");
}

LaunchSettings base() {
  LaunchSettings s;
  s.tabId = "t1";
  s.host = "host";
  s.w = 800;
  s.h = 600;
  s.parentWindow = 0x400001;
  return s;
}

TEST(ClientInvocation, FreeRdp2KeepsThePasswordOffTheCommandLine) {
  LaunchSettings s = base();
  s.user = "  alice ";
  s.password = " p w\r\n ";
  s.domain = "   ";
  const auto got = client_invocation(s, ClientFlavour::freerdp2);
  ASSERT_TRUE(got);
  const auto& argv = got.value().argv;
  for (const auto& arg : argv) EXPECT_EQ(arg.find("p w"), std::string::npos) << arg;
  EXPECT_TRUE(has(argv, "/u:alice"));
  EXPECT_TRUE(has(argv, "/from-stdin"));
  EXPECT_TRUE(has(argv, "/t:ZembrikShell-RDP-t1"));
  EXPECT_TRUE(has(argv, "/cert:tofu"));
  EXPECT_TRUE(has(argv, "/smart-sizing"));
  EXPECT_TRUE(has(argv, "/w:800"));
  EXPECT_TRUE(has(argv, "/parent-window:4194305"));
  EXPECT_FALSE(std::any_of(argv.begin(), argv.end(), [](auto& a) { return a.starts_with("/d:"); }));
  EXPECT_EQ(got.value().input, " p w \n");
}

// Exactly the lines FreeRDP 2 reads: it asks only for what /u: and /d: lack.
TEST(ClientInvocation, FreeRdp2StdinHoldsTheLinesTheClientAsksFor) {
  struct Case { std::string user, domain, password, input; };
  for (const Case& c : {Case{"alice", "", "pw", "pw\n"}, {"alice", "CORP", "pw", "pw\n"}, {" ", " ", "pw", "\n\npw\n"},
                        {"", "CORP", "pw", "\npw\n"}, {"alice", "", "", "\n"}}) {
    LaunchSettings s = base();
    s.user = c.user;
    s.domain = c.domain;
    s.password = c.password;
    const auto got = client_invocation(s, ClientFlavour::freerdp2);
    ASSERT_TRUE(got);
    EXPECT_EQ(got.value().input, c.input) << "user '" << c.user << "' domain '" << c.domain << "'";
  }
}

TEST(ClientInvocation, FreeRdp3TakesEveryArgumentOnStdin) {
  LaunchSettings s = base();
  s.password = "\r\n";
  s.user = "bob";
  const auto got = client_invocation(s, ClientFlavour::freerdp3);
  ASSERT_TRUE(got);
  EXPECT_EQ(got.value().argv, std::vector<std::string>{"/args-from:stdin"});
  EXPECT_TRUE(got.value().input.starts_with("/v:host:3389\n/u:bob\n/cert:tofu\n"));
  EXPECT_EQ(got.value().input.find("/p:"), std::string::npos);
  EXPECT_EQ(got.value().input.find("/parent-window:"), std::string::npos);
  EXPECT_NE(got.value().input.find("/clipboard:direction-to:all,files-to:all\n"), std::string::npos);
}

TEST(ClientInvocation, DriveModesTraceAndClipboard) {
  struct Case { std::string mode; std::optional<std::string> downloads; std::string expected; };
  for (const Case& c : {Case{"all", "/home/u/Downloads", "+drives"}, {"ALL", "/home/u/Downloads", "/drive:ZembrikShell,/home/u/Downloads"},
                        {"downloads", "/d", "/drive:ZembrikShell,/d"}, {"off", "/d", ""}, {"downloads", std::nullopt, ""}}) {
    LaunchSettings s = base();
    s.driveRedirect = c.mode;
    s.downloadsFolder = c.downloads;
    const auto argv = client_invocation(s, ClientFlavour::freerdp2).value().argv;
    const bool any_drive = std::any_of(argv.begin(), argv.end(), [](auto& a) { return a == "+drives" || a.starts_with("/drive:"); });
    if (c.expected.empty()) EXPECT_FALSE(any_drive) << c.mode;
    else EXPECT_TRUE(has(argv, c.expected)) << c.mode;
  }
  LaunchSettings s = base();
  s.trace = true;
  s.dynamicResolution = true;
  s.clipDirection = "off";
  const auto argv = client_invocation(s, ClientFlavour::freerdp2).value().argv;
  EXPECT_TRUE(has(argv, "/dynamic-resolution"));
  EXPECT_TRUE(has(argv, "-clipboard"));
  const auto filters = std::find_if(argv.begin(), argv.end(), [](auto& a) { return a.starts_with("/log-filters:"); });
  ASSERT_NE(filters, argv.end());
  EXPECT_NE(filters->find("cliprdr.client:ERROR"), std::string::npos);
  // Tracing raises named tags only: no clipboard tag, no default level, and
  // not FreeRDP 2's X11 client tag, under which its clipboard code logs.
  for (const auto flavour : {ClientFlavour::freerdp2, ClientFlavour::freerdp3}) {
    const auto traced = client_invocation(s, flavour).value();
    const std::string all = traced.input + [&] { std::string a; for (auto& x : traced.argv) a += x + "\n"; return a; }();
    EXPECT_EQ(all.find("/log-level:"), std::string::npos);
    EXPECT_EQ(all.find("com.freerdp.client.x11:"), std::string::npos);
    for (std::size_t at = all.find("clip"); at != std::string::npos; at = all.find("clip", at + 1)) {
      const auto level = all.find(':', at);
      if (level != std::string::npos && all.compare(level, 6, ":TRACE") == 0) ADD_FAILURE() << all.substr(at, 40);
    }
  }
  EXPECT_EQ(std::count_if(argv.begin(), argv.end(), [](auto& a) { return a.starts_with("/log-"); }), 1);
  const auto plain = client_invocation(base(), ClientFlavour::freerdp2).value().argv;
  EXPECT_FALSE(std::any_of(plain.begin(), plain.end(), [](auto& a) { return a.starts_with("/log-"); }));
}

}  // namespace
}  // namespace corvix::rdp
