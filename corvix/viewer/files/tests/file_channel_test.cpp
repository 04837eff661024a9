// The file channel's life: reconnects after failed opens, a broken
// connection fails the pull it held, and a relay refusal ends it for good.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <deque>

#include "../file_channel.h"
#include "platform/local_folder.h"

namespace corvix::viewer::files {
namespace {

namespace asio = boost::asio;

// Hands out its messages, then reports the connection ended.
class ScriptedTransport final : public ChannelTransport {
 public:
  explicit ScriptedTransport(std::deque<ws::WsMessage> script) : script_(std::move(script)) {}
  asio::awaitable<Result<ws::WsMessage>> receive() override {
    if (script_.empty()) co_return Error{"读取失败: end"};
    ws::WsMessage message = std::move(script_.front());
    script_.pop_front();
    co_return message;
  }
  asio::awaitable<Status> send_binary(std::string_view) override { co_return Status{}; }

 private:
  std::deque<ws::WsMessage> script_;
};

TEST(ViewerFileChannel, ReconnectsAfterFailuresFailsThePullOfABrokenConnectionAndEndsOnARefusal) {
  asio::io_context context;
  FileCells cells;
  PullLink link(context.get_executor());
  auto folder = platform::LocalFolder::open("/tmp", false);
  ASSERT_TRUE(folder);
  link.send_request({5, "C:\\x", std::make_shared<const platform::LocalFolder>(std::move(folder).value()), {"x"}, 0});
  int opens = 0;
  ChannelOpener open = [&]() -> asio::awaitable<Result<std::unique_ptr<ChannelTransport>>> {
    ++opens;
    if (opens == 1) co_return Error{"  连不上  "};
    std::deque<ws::WsMessage> script;
    if (opens == 3) script.push_back({ws::WsMessage::Kind::text, "-ERR pub busy\n"});
    co_return std::unique_ptr<ChannelTransport>(new ScriptedTransport(std::move(script)));
  };
  const auto started = std::chrono::steady_clock::now();
  auto done = asio::co_spawn(context, run_file_channel(open, cells, link, [] { return false; }), asio::use_future);
  context.run_for(std::chrono::seconds(20));
  ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "a refusal ends the channel";
  EXPECT_EQ(opens, 3);
  // Waits of 400 and 800 ms came between the attempts.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1200));
  auto result = link.take_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->id, 5u);
  EXPECT_FALSE(result->done);
  EXPECT_FALSE(cells.file_send_active);
  EXPECT_EQ(next_reconnect_delay(6400), 8000u);
  EXPECT_EQ(next_reconnect_delay(8000), 8000u);
}

}  // namespace
}  // namespace corvix::viewer::files
