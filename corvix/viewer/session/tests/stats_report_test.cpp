#include "session/stats_report.h"

#include <gtest/gtest.h>

namespace corvix::viewer::session {
namespace {

TEST(StatsReport, OnlyTheConfiguredServiceHost) {
  struct Case {
    const char* url;
    const char* host;
    bool allowed;
  };
  for (const Case& c : {Case{"https://svc.example.com/api/stats", "svc.example.com", true},
                        Case{"https://evil.example.net/stats", "svc.example.com", false},
                        Case{"http://svc.example.com/stats", "svc.example.com", false},
                        Case{"http://127.0.0.1:9000/stats", "127.0.0.1", true},
                        Case{"https://svc.example.com/stats", "", false},
                        Case{"ftp://svc.example.com/", "svc.example.com", false}})
    EXPECT_EQ(check_report_url(c.url, c.host).ok(), c.allowed) << c.url;
}

TEST(StatsReport, KeysInByteOrder) {
  ViewerStats stats;
  DecodeStats decode;
  stats.aus = 3;
  stats.res_width = 1920;
  stats.res_height = 1080;
  decode.frames = 2;
  EXPECT_EQ(stats_report_json(stats, decode),
            "{\"aus\":3,\"btnDown\":0,\"btnUp\":0,\"bytes\":0,\"caps\":0,\"cmds\":0,\"curPoses\":0,\"curShapes\":0,"
            "\"deepDupes\":0,\"drop\":0,\"dupes\":0,\"frames\":2,\"idrs\":0,\"keyreqs\":0,\"leg\":0,\"noTex\":0,"
            "\"outs\":0,\"presented\":0,\"quality\":0,\"res\":[1920,1080],\"swDecode\":false}");
}

}  // namespace
}  // namespace corvix::viewer::session
