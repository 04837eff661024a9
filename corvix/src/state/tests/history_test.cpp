// The per-tab command history: what is recorded, what a file gives back, when
// the file is written, and what survives a restart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/app.h"
#include "state/history.h"
#include "base/record/codec.h"
#include "core/base.h"
#include "store_fixture.h"

namespace corvix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using history::Lines;
using history::Map;
using history::Store;
using record::Json;
using testing::LogCapture;
using testing::read_text;
using testing::TempDataHome;

// Every write the store asks for, with its time; real writes unless refused.
struct Writes {
  std::mutex mutex;
  std::vector<Clock::time_point> times;
  std::vector<std::string> texts;
  bool refuse = false;

  history::Writer writer() {
    return [this](const std::filesystem::path& path, std::string_view bytes) -> Status {
      {
        std::lock_guard lock(mutex);
        times.push_back(Clock::now());
        texts.emplace_back(bytes);
        if (refuse) return Error{"refused by the test"};
      }
      return platform::write_file_atomic(path, bytes);
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return times.size();
  }
  // Waits at most `limit` for `n` writes.
  bool wait_for(std::size_t n, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (count() < n && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return count() >= n;
  }
};

using testing::write_text;

class History : public ::testing::Test {
 protected:
  TempDataHome home_;
  LogCapture log_;
  Writes writes_;
};

// Without a runtime every scheduled save is written at once, so the count of
// writes is the count of scheduled saves.
struct HistoryCase {
  const char* name;
  const char* tab;
  std::vector<std::string> before;  // appended first, to tab "t"
  std::string command;
  Lines expected;
  std::size_t saves;
};

class HistoryRecording : public History, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(HistoryRecording, RecordsTrimmedLinesAndSkipsTheRest) {
  const auto& c = GetParam();
  auto store = std::make_shared<Store>(std::nullopt, writes_.writer());
  for (const auto& line : c.before) store->append_tab("t", line);
  const auto before = writes_.count();
  EXPECT_EQ(store->append_tab(c.tab, c.command), c.expected);
  EXPECT_EQ(store->get_tab(c.tab), c.expected);
  EXPECT_EQ(writes_.count() - before, c.saves);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, HistoryRecording,
    ::testing::Values(
        HistoryCase{"BlanksTrimmed", "t", {}, "  ls -la \t\n", {"ls -la"}, 1},
        HistoryCase{"UnicodeBlanksTrimmed", "t", {}, "\u3000git status\u00a0", {"git status"}, 1},
        HistoryCase{"InnerBlanksKept", "t", {}, "echo  a", {"echo  a"}, 1},
        HistoryCase{"RepeatOfLastSkipped", "t", {"ls"}, "ls", {"ls"}, 0},
        HistoryCase{"RepeatWithBlanksSkipped", "t", {"ls"}, " ls ", {"ls"}, 0},
        HistoryCase{"OtherCaseRecorded", "t", {"ls"}, "LS", {"ls", "LS"}, 1},
        HistoryCase{"EarlierRepeatRecorded", "t", {"a", "b"}, "a", {"a", "b", "a"}, 1},
        HistoryCase{"ClsInCapitals", "t", {"ls"}, "CLS", {"ls"}, 0},
        HistoryCase{"ClearCapitalised", "t", {"ls"}, "Clear", {"ls"}, 0},
        HistoryCase{"HistoryWithBlanks", "t", {"ls"}, " history ", {"ls"}, 0},
        HistoryCase{"BlankLine", "t", {"ls"}, " \t ", {"ls"}, 0},
        HistoryCase{"EmptyLine", "t", {"ls"}, "", {"ls"}, 0},
        HistoryCase{"ClearWithArgumentRecorded", "t", {}, "clear -x", {"clear -x"}, 1},
        HistoryCase{"NotUtf8Skipped", "t", {"ls"}, "echo \xff", {"ls"}, 0},
        HistoryCase{"EmptyTabId", "", {"ls"}, "pwd", {}, 0},
        HistoryCase{"TabIdNotTrimmed", " t", {"ls"}, "pwd", {"pwd"}, 1},
        HistoryCase{"OtherTabSeparate", "u", {"ls"}, "ls", {"ls"}, 1}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(History, SynchronousFallbackIsAWarning) {
  auto store = std::make_shared<Store>(std::nullopt, writes_.writer());
  store->append_tab("t", "ls");
  EXPECT_TRUE(log_.has_line_starting("No asynchronous runtime available"));
  EXPECT_EQ(writes_.count(), 1u);
}

TEST_F(History, KeepsTheLast2000Entries) {
  auto store = std::make_shared<Store>(std::nullopt, [](const auto&, auto) { return Status{}; });
  Lines last;
  for (int i = 0; i <= 2000; ++i) last = store->append_tab("t", "cmd " + std::to_string(i));
  ASSERT_EQ(last.size(), 2000u);
  EXPECT_EQ(last.front(), "cmd 1");
  EXPECT_EQ(last.back(), "cmd 2000");
}

struct ReadCase {
  const char* name;
  std::string text;
  Map expected;
};

class HistoryReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HistoryReading, TakesNonEmptyStringsOfArrayMembers) {
  EXPECT_EQ(history::map_from_text(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, HistoryReading,
    ::testing::Values(
        ReadCase{"MixedArray", R"({"t": [1, "", "ls", null, {}]})", {{"t", {"ls"}}}},
        ReadCase{"NonArrayAndEmptyDropped", R"({"a": "ls", "b": [], "c": [2, ""], "d": ["x", "y"]})",
                 {{"d", {"x", "y"}}}},
        ReadCase{"Array", R"(["ls"])", {}},
        ReadCase{"String", R"("ls")", {}},
        ReadCase{"Number", "7", {}},
        ReadCase{"Invalid", "{\"t\": [", {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(HistoryReadingCap, KeepsTheLast2000OfALongerList) {
  Json lines = Json::array();
  for (int i = 0; i < 2005; ++i) lines.push_back("cmd " + std::to_string(i));
  const Map map = history::map_from_text(Json{{"t", lines}}.dump());
  ASSERT_EQ(map.at("t").size(), 2000u);
  EXPECT_EQ(map.at("t").front(), "cmd 5");
}

// A file that cannot be used starts an empty history with an error line, and
// stays as it is until the next save replaces it.
struct BrokenCase {
  const char* name;
  std::string content;  // empty: a folder stands at the path
  const char* line;
};

class HistoryBrokenFile : public History, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(HistoryBrokenFile, StartsEmptyAndIsReplacedByTheNextSave) {
  const auto& c = GetParam();
  const auto path = history::file_path();
  if (c.content.empty()) {
    std::filesystem::create_directory(path);
  } else {
    write_text(path, c.content);
  }
  auto store = std::make_shared<Store>(std::nullopt, writes_.writer());
  EXPECT_TRUE(store->get_tab("t").empty());
  EXPECT_TRUE(log_.has_line_starting(c.line));
  if (c.content.empty()) return;
  EXPECT_EQ(read_text(path), c.content);
  store->append_tab("t", "ls");
  EXPECT_EQ(history::map_from_text(read_text(path)), (Map{{"t", {"ls"}}}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, HistoryBrokenFile,
    ::testing::Values(BrokenCase{"NotJson", "{\"t\": [\"ls\"", "Failed to parse history JSON: "},
                      BrokenCase{"NotUtf8", "{\"t\": [\"\xff\"]}", "Failed to read history file "},
                      BrokenCase{"Folder", "", "Failed to read history file "}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(History, MissingFileIsSilentlyEmpty) {
  auto store = std::make_shared<Store>(std::nullopt, writes_.writer());
  EXPECT_TRUE(store->get_tab("t").empty());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(History, FiveAppendsCloseTogetherWriteOnce) {
  boost::asio::thread_pool pool(2);
  auto store = std::make_shared<Store>(pool.get_executor(), writes_.writer());
  Clock::time_point last;
  for (int i = 0; i < 5; ++i) {
    if (i > 0) std::this_thread::sleep_for(100ms);
    last = Clock::now();  // the save's delay starts inside the call
    store->append_tab("t", "cmd " + std::to_string(i));
  }
  ASSERT_TRUE(writes_.wait_for(1, 3000ms));
  std::this_thread::sleep_for(600ms);  // room for a second write that must not come
  ASSERT_EQ(writes_.count(), 1u);
  EXPECT_GE(writes_.times[0] - last, 400ms);
  EXPECT_LT(writes_.times[0] - last, 2000ms);
  EXPECT_EQ(history::map_from_text(read_text(history::file_path())),
            (Map{{"t", {"cmd 0", "cmd 1", "cmd 2", "cmd 3", "cmd 4"}}}));
  pool.join();
}

TEST_F(History, FlushCancelsThePendingSaveAndWritesAtOnce) {
  boost::asio::thread_pool pool(2);
  auto store = std::make_shared<Store>(pool.get_executor(), writes_.writer());
  store->append_tab("t", "ls");
  EXPECT_EQ(writes_.count(), 0u);
  ASSERT_TRUE(store->flush());
  EXPECT_EQ(writes_.count(), 1u);
  EXPECT_EQ(history::map_from_text(read_text(history::file_path())), (Map{{"t", {"ls"}}}));
  std::this_thread::sleep_for(700ms);  // past the cancelled save's time
  EXPECT_EQ(writes_.count(), 1u);
  pool.join();
}

TEST_F(History, FlushWithoutUseLeavesTheFileUntouched) {
  const auto path = history::file_path();
  write_text(path, "{\"t\": [\"ls\"]} ");
  const auto before = std::filesystem::last_write_time(path);
  auto store = std::make_shared<Store>(std::nullopt, writes_.writer());
  EXPECT_TRUE(store->flush());
  EXPECT_EQ(writes_.count(), 0u);
  EXPECT_EQ(read_text(path), "{\"t\": [\"ls\"]} ");
  EXPECT_EQ(std::filesystem::last_write_time(path), before);
}

TEST_F(History, PendingSaveIsWrittenWhenTheStoreGoes) {
  boost::asio::thread_pool pool(2);
  auto store = std::make_shared<Store>(pool.get_executor(), writes_.writer());
  store->append_tab("t", "ls");
  store.reset();
  EXPECT_EQ(writes_.count(), 1u);
  pool.join();
  EXPECT_EQ(writes_.count(), 1u);
}

TEST_F(History, ListsSurviveARestart) {
  {
    auto store = std::make_shared<Store>();
    store->append_tab("t1", "ls");
    store->append_tab("t1", "pwd");
    store->append_tab("t2", "make");
    ASSERT_TRUE(store->flush());
  }
  const auto path = history::file_path();
  const std::string text = read_text(path);
  EXPECT_NE(text.find("\n  \"t1\": [\n    \"ls\",\n    \"pwd\"\n  ]"), std::string::npos) << text;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto store = std::make_shared<Store>();
  EXPECT_EQ(store->get_tab("t1"), (Lines{"ls", "pwd"}));
  EXPECT_EQ(store->append_tab("t2", "make"), (Lines{"make"}));
  EXPECT_TRUE(store->get_tab("t3").empty());
}

// A failed save is reported and logged, keeps the lists, and the next change
// tries again.
struct FailureCase {
  const char* name;
  const char* command;
  bool refuse_writes;
  bool data_home_is_file;
  const char* line;
};

class HistorySaveFailure : public History, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HistorySaveFailure, IsReportedAndRetriedOnTheNextChange) {
  const auto& c = GetParam();
  auto store = std::make_shared<Store>(std::nullopt, writes_.writer());
  store->get_tab("t");  // loaded while the data directory is usable
  writes_.refuse = c.refuse_writes;
  const auto blocked = home_.root() / "blocked";
  if (c.data_home_is_file) {
    write_text(blocked, "");
    ::setenv("XDG_DATA_HOME", blocked.c_str(), 1);
  }
  EXPECT_EQ(store->append_tab("t", c.command).back(), c.command);
  const auto flushed = store->flush();
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().rfind(c.line, 0), 0u) << flushed.error();
  EXPECT_TRUE(log_.has_line_starting(c.line));
  EXPECT_EQ(store->get_tab("t"), (Lines{c.command}));

  writes_.refuse = false;
  ::setenv("XDG_DATA_HOME", home_.root().c_str(), 1);
  const auto before = writes_.count();
  store->append_tab("t", "next");
  EXPECT_EQ(writes_.count(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, HistorySaveFailure,
    ::testing::Values(FailureCase{"WriteRefused", "ls", true, false, "Failed to write history file "},
                      FailureCase{"NoDirectory", "ls", false, true, "Failed to create history directory: "}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(History, ConcurrentAppendsAllReachTheFile) {
  boost::asio::thread_pool pool(2);
  auto store = std::make_shared<Store>(pool.get_executor(), writes_.writer(), 5ms);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 200; ++i) store->append_tab("tab" + std::to_string(t), std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(store->flush());
  pool.join();
  const Map map = history::map_from_text(read_text(history::file_path()));
  ASSERT_EQ(map.size(), 4u);
  for (const auto& [tab, lines] : map) {
    ASSERT_EQ(lines.size(), 200u) << tab;
    EXPECT_EQ(lines.back(), "199");
  }
}

TEST_F(History, CommandBodiesShareTheAppsStore) {
  App app;
  EXPECT_EQ(Store::of(app).append_tab("t", " ls "), (Lines{"ls"}));
  EXPECT_EQ(Store::of(app).get_tab("t"), (Lines{"ls"}));
  EXPECT_EQ(history::store_of(app), app.state<Store>());
  ASSERT_TRUE(Store::of(app).flush());
  EXPECT_EQ(history::map_from_text(read_text(history::file_path())), (Map{{"t", {"ls"}}}));
}

}  // namespace
}  // namespace corvix
