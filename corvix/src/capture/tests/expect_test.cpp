// The expect engine: escape stripping, wildcards, matching across chunks,
// once rules, time limits (also through the commands and real time).
#include <gtest/gtest.h>

#include "capture/capture_services.h"
#include "capture/expect/expect_engine.h"
#include "terminal_fixture.h"

namespace corvix {
namespace {

using namespace std::chrono_literals;

ExpectRule rule(std::string id, std::string pattern, bool once = true) {
  ExpectRule r;
  r.id = std::move(id);
  r.pattern = std::move(pattern);
  r.response = "yes";
  r.once = once;
  return r;
}

TEST(ExpectEngine, StripsEscapeSequences) {
  struct Case {
    std::string in;
    std::string out;
  };
  for (const auto& c : std::vector<Case>{{"Pa\x1b[1;31mss\x1b[0mword:", "Password:"},
                                         {"\x1b]0;title\x07$ ", "$ "},
                                         {"\x1b]133;A\x1b\\ok", "ok"},
                                         {"\x1bP1$r\x1b\\x", "x"},
                                         {"a\x1b(Bb", "aBb"},
                                         {"end\x1b", "end"},
                                         {"cut\x1b]0;never ends", "cut"},
                                         {"\x1b[12", ""},
                                         {"bad\x80\xE6\xA1\x8C", "bad\xE6\xA1\x8C"}, {"x\xF0\xE6\xA1\x8Cy", "xy"}}) {
    EXPECT_EQ(strip_escape_sequences(c.in), c.out) << c.in;
  }
}

TEST(ExpectEngine, WildcardsOverCharacters) {
  EXPECT_TRUE(wildcard_match("*y?n*", "continue? [y/n]"));
  EXPECT_TRUE(wildcard_match("\xE5\xAF\x86?", "\xE5\xAF\x86\xE7\xA0\x81"));
  EXPECT_FALSE(wildcard_match("a?c", "ac"));
  // A "*" in the pattern is a wildcard also where the text holds a "*".
  EXPECT_TRUE(wildcard_match("*a*b", "x*ab"));
  EXPECT_TRUE(wildcard_match("**", ""));
}

TEST(ExpectEngine, MatchesAcrossChunksOnceAndAgain) {
  ExpectManager m;
  auto with_enter = rule("r1", "password:");
  m.set_rules("t", {with_enter, rule("r2", "pass", false)});
  EXPECT_TRUE(m.scan("t", "Enter pass").size() == 1);  // r2
  auto hits = m.scan("t", "word:");                     // the buffer was emptied by the match
  EXPECT_TRUE(hits.empty());
  hits = m.scan("t", "sudo pass\x1b[0mword: ");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].rule_id, "r1");
  EXPECT_EQ(hits[0].text, "yes\r");
  EXPECT_EQ(hits[1].rule_id, "r2");
  hits = m.scan("t", "password: again");
  ASSERT_EQ(hits.size(), 1u) << "r1 fired once";
  EXPECT_EQ(hits[0].rule_id, "r2");
  EXPECT_TRUE(m.scan("t", "\x1b[0m\x1b]0;t\x07").empty());
  EXPECT_TRUE(m.scan("other", "password:").empty());
}

TEST(ExpectEngine, ModesCaseAndDroppedRules) {
  ExpectManager m;
  auto wild = rule("w", "pass*:");
  wild.mode = "wildcard";
  wild.ignoreCase = true;
  auto capital = rule("c", "y?n");
  capital.mode = "WILDCARD";  // substring matching
  m.set_rules("t", {wild, capital});
  auto hits = m.scan("t", "Password: y/n");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].rule_id, "w");
  wild.ignoreCase = false;
  m.set_rules("t", {wild});
  EXPECT_TRUE(m.scan("t", "Password:").empty());

  auto disabled = rule("d", "x");
  disabled.enabled = false;
  m.set_rules("t", {disabled, rule("e", "")});
  EXPECT_TRUE(m.scan("t", "x").empty());
  EXPECT_TRUE(m.collect_timeouts(ExpectManager::Clock::now() + 1h).empty());
}

TEST(ExpectEngine, BufferKeepsATailThatStartsOnACharacter) {
  ExpectManager m;
  m.set_rules("t", {rule("r", "never")});
  m.scan("t", "a");
  std::string wide;
  for (int i = 0; i < 3000; ++i) wide += "\xE6\xA1\x8C";  // three bytes each
  m.scan("t", wide);
  // 8192 is not a multiple of three: the tail must still be whole characters.
  m.set_rules("u", {rule("r", "\xE6\xA1\x8C\xE6\xA1\x8C")});
  EXPECT_EQ(m.scan("u", wide.substr(1) + wide).size(), 1u);
}

TEST(ExpectEngine, TimeLimitsFireOnceAndNeverAfterAMatch) {
  ExpectManager m;
  auto late = rule("late", "never");
  late.timeoutMs = 1000;
  auto early = rule("early", "ready");
  early.timeoutMs = 1000;
  // The limits count from set_rules, somewhere between these two readings.
  const auto before = ExpectManager::Clock::now();
  m.set_rules("t", {late, early});
  const auto after = ExpectManager::Clock::now();
  EXPECT_EQ(m.scan("t", "ready").size(), 1u);
  EXPECT_TRUE(m.collect_timeouts(before + 999ms).empty());
  const auto fired = m.collect_timeouts(after + 1001ms);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].rule_id, "late");
  EXPECT_TRUE(m.collect_timeouts(after + 5s).empty());
  EXPECT_TRUE(m.scan("t", "never").empty()) << "a fired rule matches no more";
}

TEST(ExpectEngine, AutoResponsesAreRecognisedOnce) {
  ExpectManager m;
  m.set_rules("t", {rule("r", "ok?", false)});
  m.scan("t", "ok?");
  EXPECT_FALSE(m.take_auto_response("t", "yes"));
  EXPECT_TRUE(m.take_auto_response("t", "yes\r"));
  EXPECT_FALSE(m.take_auto_response("t", "yes\r"));
}

class ExpectCommands : public testing::TerminalTest {};

// The limits are checked every poll period: a one-second limit fires at the
// first poll after it, with room for a busy machine's scheduling.
TEST_F(ExpectCommands, ATimeLimitOfOneSecondFiresAtTheFirstPollAfterIt) {
  Json rules = Json::array({{{"id", "r"}, {"pattern", "never"}, {"timeoutMs", 1000}}});
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(call("expect_set_rules", Json{{"tabId", "t"}, {"rules", rules}}).json, "null");
  ASSERT_TRUE(events_.wait_event("t", "expect:timeout", 3s));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 1000ms);
  EXPECT_LE(elapsed, 1000ms + CaptureServices::kTimeoutPeriod + 500ms);
  const auto events = events_.of_tab("t");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"pattern":"never","ruleId":"r","tabId":"t"})");
}

TEST_F(ExpectCommands, MatchesRealShellOutput) {
  Json rules = Json::array({{{"id", "q"}, {"pattern", "Continue? [y/n]"}, {"response", "y"}}});
  ASSERT_EQ(call("expect_set_rules", Json{{"tabId", "s"}, {"rules", rules}}).json, "null");
  ASSERT_EQ(create("s", "bash").json, "true");
  write("s", "printf 'Contin\\033[1mue? [y/\\033[0mn]'; read a; echo got-$a\r");
  ASSERT_TRUE(events_.wait_event("s", "expect:match")) << events_.output("s");
  Json match;
  for (const auto& e : events_.of_tab("s"))
    if (e.name == "expect:match") match = e.payload;
  EXPECT_EQ(match, (Json{{"tabId", "s"}, {"ruleId", "q"}, {"pattern", "Continue? [y/n]"}, {"text", "y\r"}}));
  write("s", match.at("text").get<std::string>());
  EXPECT_TRUE(events_.wait_output("s", "got-y"));
  ASSERT_EQ(call("terminal_destroy", Json{{"tabId", "s"}}).json, "true");
}

}  // namespace
}  // namespace corvix
