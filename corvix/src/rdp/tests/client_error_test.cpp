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

TEST(ClassifyClientError, ExitTexts) {
  EXPECT_EQ(ended_client_text("", 1), "RDP 连接失败（进程退出码 1）");
  EXPECT_EQ(ended_client_text("[ERROR][x] - Authentication failure\n", 1), "RDP 连接失败：Authentication failure（请检查用户名/密码）");
  EXPECT_EQ(stopped_client_text(""), "RDP 连接失败（会话已终止）");
  // A tail that begins inside a line still counts, invalid bytes are replaced.
  EXPECT_EQ(classify_client_error("OR] junk [ERROR][x] - timeout\xff\n"), "timeout\xEF\xBF\xBD（请检查主机地址、端口及防火墙）");
}

}  // namespace
}  // namespace corvix::rdp
