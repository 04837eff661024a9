#include "session/stats_report.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <iterator>

#include "service_fixture.h"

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

std::size_t threads_of_this_process() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

// The report goes out as the service API's JSON POST, to the service stand-in;
// once the session stops, no post is left running.
TEST(StatsReport, PostsAsTheServiceApiWithItsHeaders) {
  testing::ServiceFixture service;
  const auto stats = std::make_shared<ViewerStats>();
  const auto decode = std::make_shared<DecodeStats>();
  stats->aus = 7;
  const auto stop = std::make_shared<StopSignal>();
  const std::size_t threads_before = threads_of_this_process();
  boost::asio::io_context context;
  boost::asio::co_spawn(context,
                        run_stats_report({service.foreign_origin() + "/api/report",
                                          "127.0.0.1", stats, decode, stop}),
                        boost::asio::detached);
  std::thread runner([&] { context.run(); });
  const auto recorded = service.folder() / "api" / "report.request.json";
  nlohmann::json request;
  for (int i = 0; i < 400 && !request.is_object(); ++i) {
    std::ifstream in(recorded);
    request = nlohmann::json::parse(in, nullptr, false);
    if (!request.is_object()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop->raise();
  runner.join();
  ASSERT_TRUE(request.is_object()) << "no report within 20 s";
  EXPECT_EQ(threads_of_this_process(), threads_before) << "the posting thread outlived the report";
  std::map<std::string, std::string> headers;
  for (const auto& header : request.at("headers")) headers[header.at(0)] = header.at(1);
  EXPECT_EQ(headers["User-Agent"], "ZembrikShell/1.0");
  EXPECT_EQ(headers["Accept"], "application/json");
  EXPECT_EQ(headers["Content-Type"], "application/json");
  EXPECT_EQ(request.at("body"), stats_report_json(*stats, *decode));
}

}  // namespace
}  // namespace corvix::viewer::session
