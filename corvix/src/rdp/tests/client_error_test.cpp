#include "rdp/launch/client_error.h"

#include <gtest/gtest.h>

namespace corvix::rdp {
namespace {

TEST(ClassifyClientError, LastErrorLineWithHints) {
  struct Case { std::string tail; std::string text; };
  for (const Case& c : {
           Case{"[10:00:00:000] [1:1] [ERROR][com.freerdp.core] - [nla_recv_pdu]: ERRCONNECT_LOGON_FAILURE\n",
                "ERRCONNECT_LOGON_FAILURE（请检查用户名/密码）"},
           {"x [ERROR][a] - first\n[INFO][b] - fine\n[ERROR][c] - Connection refused by peer\n",
            "Connection refused by peer（请检查主机地址、端口及防火墙）"},
           {"[ERROR][a] - options are mutually exclusive\n", "options are mutually exclusive（客户端参数冲突，请更新 ZembrikShell）"},
           {"[ERROR] plain line\n", "[ERROR] plain line"},
           {"[INFO][a] - nothing wrong\n", ""},
           {"[ERROR][a] -    \n", ""},
       })
    EXPECT_EQ(classify_client_error(c.tail), c.text) << c.tail;
}

// What Debian's xfreerdp 2 prints for each failure, as observed against
// FreeRDP's shadow server and a closed port.
TEST(ClassifyClientError, FreeRdp2Failures) {
  const std::string refused_write =
      "[09:47:14:557] [325:327] [ERROR][com.freerdp.core.transport] - BIO_should_retry returned a system error 32: Broken pipe\n"
      "[09:47:14:557] [325:327] [ERROR][com.freerdp.core] - transport_write:freerdp_set_last_error_ex ERRCONNECT_CONNECT_TRANSPORT_FAILED [0x0002000D]\n";
  const std::string hung_up =
      "[09:46:48:224] [316:316] [ERROR][com.freerdp.core.transport] - BIO_read returned a system error 0: Success\n"
      "[09:46:48:224] [316:316] [ERROR][com.freerdp.core] - transport_read_layer:freerdp_set_last_error_ex ERRCONNECT_CONNECT_TRANSPORT_FAILED [0x0002000D]\n";
  const std::string connect_failed = "[09:46:49:399] [316:316] [ERROR][com.freerdp.core] - freerdp_post_connect failed\n";
  const std::string cert_changed =
      "[09:48:10:824] [265:267] [ERROR][com.freerdp.crypto] - The host key for 127.0.0.1:34000 has changed\n"
      "[09:48:10:824] [265:267] [ERROR][com.freerdp.crypto] - @    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
      "[09:48:10:824] [265:267] [ERROR][com.freerdp.crypto] - Host key for 127.0.0.1 has changed and you have requested strict checking.\n"
      "[09:48:10:824] [265:267] [ERROR][com.freerdp.crypto] - Host key verification failed.\n"
      "[09:48:10:824] [265:267] [ERROR][com.freerdp.crypto] - certificate not trusted, aborting.\n"
      "[09:48:10:824] [265:267] [ERROR][com.freerdp.core] - transport_connect_tls:freerdp_set_last_error_ex ERRCONNECT_TLS_CONNECT_FAILED [0x00020008]\n";
  const auto code = [](const std::string& name) {
    return "[1] [2:3] [ERROR][com.freerdp.core] - nla_recv_pdu:freerdp_set_last_error_ex " + name + " [0x00020014]\n";
  };
  struct Case { std::string what, tail, text; };
  for (const Case& c : {
           Case{"closed port", refused_write + refused_write + connect_failed, "connection refused（请检查主机地址、端口及防火墙）"},
           {"credentials refused", "Password: " + hung_up + hung_up + connect_failed,
            "authentication failed: the server closed the connection after the credentials were sent（请检查用户名/密码）"},
           {"hang-up while connecting, no credentials asked", hung_up + connect_failed,
            "the server closed the connection while connecting"},
           {"session closed by the server", hung_up, "the server closed the session"},
           {"changed certificate", cert_changed + connect_failed, "certificate refused: The host key for 127.0.0.1:34000 has changed"},
           {"untrusted certificate",
            "[1] [ERROR][com.freerdp.crypto] - certificate not trusted, aborting.\n" + code("ERRCONNECT_TLS_CONNECT_FAILED"),
            "certificate refused: certificate not trusted, aborting."},
           {"logon failure", code("ERRCONNECT_LOGON_FAILURE") + connect_failed, "logon failed (ERRCONNECT_LOGON_FAILURE)（请检查用户名/密码）"},
           {"wrong password", code("ERRCONNECT_WRONG_PASSWORD"), "logon failed (ERRCONNECT_WRONG_PASSWORD)（请检查用户名/密码）"},
           {"unknown name", code("ERRCONNECT_DNS_NAME_NOT_FOUND") + connect_failed,
            "host unreachable: its name cannot be resolved (ERRCONNECT_DNS_NAME_NOT_FOUND)（请检查主机地址、端口及防火墙）"},
           {"no answer", code("ERRCONNECT_CONNECT_FAILED") + connect_failed,
            "host unreachable or not answering (ERRCONNECT_CONNECT_FAILED)（请检查主机地址、端口及防火墙）"},
           {"other code", code("ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED"), "ERRCONNECT_SECURITY_NEGO_CONNECT_FAILED"},
       })
    EXPECT_EQ(classify_client_error(c.tail), c.text) << c.what;
}

TEST(ClassifyClientError, ExitTexts) {
  EXPECT_EQ(ended_client_text("", 1), "RDP 连接失败（进程退出码 1）");
  EXPECT_EQ(ended_client_text("[ERROR][x] - Authentication failure\n", 1), "RDP 连接失败：Authentication failure（请检查用户名/密码）");
  EXPECT_EQ(stopped_client_text(""), "RDP 连接失败（会话已终止）");
  // A tail that begins inside a line still counts, invalid bytes are replaced.
  EXPECT_EQ(classify_client_error("OR] junk [ERROR][x] - timeout\xff\n"), "timeout\xEF\xBF\xBD（请检查主机地址、端口及防火墙）");
}

}  // namespace
}  // namespace corvix::rdp
