#include "terminal/pty/gathered_read.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace corvix {
namespace {

// Answers each read from a script, failing the test when a read comes of the
// other kind than the script expects (a waiting read where only what is ready
// may be taken).
class ScriptedReader final : public platform::PtyReader {
 public:
  struct Reply {
    bool waits;                         // read() expected, else read_ready()
    std::optional<std::string> bytes;  // none: nothing ready
    bool fails = false;
  };

  explicit ScriptedReader(std::vector<Reply> script) : script_(script.begin(), script.end()) {}

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    auto answer = next(true, buffer, size);
    if (!answer) return answer.failure();
    return answer.value().value_or(0);
  }
  Result<std::optional<std::size_t>> read_ready(char* buffer, std::size_t size) override {
    return next(false, buffer, size);
  }
  void stop() override {}

  std::vector<std::size_t> sizes;  // asked for, in order
  std::size_t left() const { return script_.size(); }

 private:
  Result<std::optional<std::size_t>> next(bool waits, char* buffer, std::size_t size) {
    sizes.push_back(size);
    if (script_.empty()) {
      ADD_FAILURE() << "a read past the script";
      return std::optional<std::size_t>();
    }
    const Reply reply = script_.front();
    script_.pop_front();
    EXPECT_EQ(reply.waits, waits) << "read " << sizes.size() << (waits ? " waits" : " does not wait");
    if (reply.fails) return Error{"Input/output error"};
    if (!reply.bytes) return std::optional<std::size_t>();
    EXPECT_LE(reply.bytes->size(), size);
    reply.bytes->copy(buffer, size);
    return std::optional<std::size_t>(reply.bytes->size());
  }

  std::deque<Reply> script_;
};

TEST(GatheredReadTest, TakesWhatIsReadyBehindTheFirstBytesAndNeverWaitsForMore) {
  using Reply = ScriptedReader::Reply;
  const Reply none{false, std::nullopt};
  struct Case {
    const char* name;
    std::size_t room;
    std::vector<Reply> script;
    std::string bytes;
    bool ended;
    bool failed;
    std::vector<std::size_t> sizes;
  };
  const std::vector<Case> cases = {
      {"pieces ready behind each other", 16, {{true, "ab"}, {false, "cd"}, {false, "ef"}, none}, "abcdef", false, false,
       {4, 4, 4, 4}},
      {"an echo with nothing behind it", 16, {{true, "x"}, none}, "x", false, false, {4, 4}},
      {"the end behind bytes", 16, {{true, "ab"}, {false, ""}}, "ab", true, false, {4, 4}},
      {"a failure behind bytes", 16, {{true, "ab"}, {false, std::nullopt, true}}, "ab", false, true, {4, 4}},
      {"the first read fails", 16, {{true, std::nullopt, true}}, "", false, true, {4}},
      {"the first read ends", 16, {{true, ""}}, "", true, false, {4}},
      {"no room for a whole step", 10, {{true, "abcd"}, {false, "efgh"}}, "abcdefgh", false, false, {4, 4}},
      {"a buffer smaller than a step", 3, {{true, "abc"}}, "abc", false, false, {3}},
  };
  for (const auto& c : cases) {
    ScriptedReader reader(c.script);
    std::string buffer(c.room, '\0');
    const GatheredRead read = read_gathered(reader, buffer, 4, std::chrono::hours(1));
    EXPECT_EQ(buffer.substr(0, read.size), c.bytes) << c.name;
    EXPECT_EQ(read.ended, c.ended) << c.name;
    EXPECT_EQ(read.failure.has_value(), c.failed) << c.name;
    EXPECT_EQ(reader.sizes, c.sizes) << c.name;
    EXPECT_EQ(reader.left(), 0u) << c.name;
  }
}

TEST(GatheredReadTest, HandsOverOnceItsTimeIsUpThoughMoreIsReady) {
  ScriptedReader reader({{true, "ab"}});
  std::string buffer(64, '\0');
  const GatheredRead read = read_gathered(reader, buffer, 4, std::chrono::steady_clock::duration::zero());
  EXPECT_EQ(buffer.substr(0, read.size), "ab");
  EXPECT_EQ(reader.sizes.size(), 1u) << "no read after the time was up";
}

}  // namespace
}  // namespace corvix
