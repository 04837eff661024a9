// rdp_start with Debian's xfreerdp against FreeRDP's shadow server asking for
// network level authentication (with-rdp-shadow.sh with accounts): the right
// password logs on with and without a domain, and each failure shows its text.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/x11_connection.h"
#include "rdp/rdp_sessions.h"
#include "scoped_env.h"
#include "store_fixture.h"

namespace corvix::rdp {
namespace {

namespace fs = std::filesystem;

class RdpLogon : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("ZEMBRIK_RDP_SHADOW_PORT");
    ASSERT_TRUE(port && std::getenv("ZEMBRIK_RDP_SHADOW_USERS")) << "run under with-rdp-shadow.sh with accounts";
    port_ = std::stoi(port);
    env_.set("HOME", home_.root().string());
    ::unsetenv("ZEMBRIK_FREERDP_PATH");
    auto connected = platform::X11Connection::open();
    ASSERT_TRUE(connected) << "no X server at DISPLAY";
    x11_.emplace(std::move(connected).value());
    xcb_ = x11_->get();
    const xcb_screen_t* screen = &x11_->screen();
    host_ = xcb_generate_id(xcb_);
    xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, host_, screen->root, 0, 0, 640, 480, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(xcb_, host_);
    xcb_flush(xcb_);
    sessions_ = std::make_shared<RdpSessions>(app_);
    app_.manage(sessions_);
    sessions_->set_host_window(host_);
  }
  void TearDown() override {
    if (sessions_) sessions_->stop_all();
    x11_.reset();
  }
  Status start(const std::string& tab, const std::string& user, const std::string& domain, const std::string& password,
               int port = 0) {
    TabConfig c;
    c.rdpHost = "127.0.0.1";
    c.rdpPort = static_cast<std::uint16_t>(port ? port : port_);
    c.rdpUser = user;
    c.rdpDomain = domain;
    c.rdpPassword = password;
    return sessions_->launch(tab, c, {0, 0, 640, 480});
  }

  testing::TempDataHome home_;
  testing::ScopedEnv env_;
  int port_ = 0;
  App app_;
  std::shared_ptr<RdpSessions> sessions_;
  std::optional<platform::X11Connection> x11_;
  xcb_connection_t* xcb_ = nullptr;
  xcb_window_t host_ = 0;
};

// The accounts the script is given in CMake: alice without a domain, bob in CORP.
TEST_F(RdpLogon, TheRightPasswordLogsOnWithAndWithoutADomain) {
  for (const auto& [user, domain] : {std::pair{"alice", ""}, {"bob", "CORP"}}) {
    SCOPED_TRACE(user);
    const Status started = start(std::string("ok-") + user, user, domain, "Secret1");
    EXPECT_TRUE(started) << started.error();
    EXPECT_TRUE(sessions_->has_session(std::string("ok-") + user));
    sessions_->stop(std::string("ok-") + user);
  }
}

TEST_F(RdpLogon, EachFailureShowsItsText) {
  struct Case { std::string what, user, domain, password; int port; std::string text; };
  // A port nobody listens on: bound and released again.
  const int closed = [] {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return static_cast<int>(ntohs(address.sin_port));
  }();
  for (const Case& c : {
           Case{"wrong password", "alice", "", "wrong", 0,
                "RDP 连接失败：authentication failed: the server closed the connection after the credentials were "
                "sent（请检查用户名/密码）"},
           {"domain missing", "bob", "", "Secret1", 0,
            "RDP 连接失败：authentication failed: the server closed the connection after the credentials were "
            "sent（请检查用户名/密码）"},
           {"closed port", "alice", "", "Secret1", closed, "RDP 连接失败：connection refused（请检查主机地址、端口及防火墙）"},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(start("bad", c.user, c.domain, c.password, c.port).error(), c.text);
    EXPECT_FALSE(sessions_->has_session("bad"));
  }
}

TEST_F(RdpLogon, AChangedCertificateIsRefused) {
  const fs::path known = home_.root() / ".config" / "freerdp";
  fs::create_directories(known);
  std::ofstream(known / "known_hosts2")
      << "127.0.0.1 " << port_
      << " 00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff "
         "Q04gPSB2bQ== Q04gPSB2bQ==\n";
  EXPECT_EQ(start("cert", "alice", "", "Secret1").error(),
            "RDP 连接失败：certificate refused: The host key for 127.0.0.1:" + std::to_string(port_) + " has changed");
}

}  // namespace
}  // namespace corvix::rdp
