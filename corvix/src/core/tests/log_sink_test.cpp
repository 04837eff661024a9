#include "core/log_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "core/base.h"
#include "core/data_dir.h"
#include "store_fixture.h"

namespace corvix {
namespace {

using std::chrono::system_clock;
using Level = log::Level;

system_clock::time_point at_seconds(std::int64_t seconds, int millis = 0) {
  return system_clock::time_point{std::chrono::seconds(seconds) + std::chrono::milliseconds(millis)};
}

// A private data directory, a chosen ZEMBRIK_LOG, and the facade put back as
// other tests expect it (standard error, every line passing).
class LogSinkTest : public ::testing::Test {
 protected:
  LogSinkTest() {
    if (const char* value = std::getenv("ZEMBRIK_LOG")) saved_filter_ = value;
    ::unsetenv("ZEMBRIK_LOG");
    null_fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  ~LogSinkTest() override {
    log::set_sink({});
    log::set_filter(log::Filter{Level::trace, {}});
    if (saved_filter_) {
      ::setenv("ZEMBRIK_LOG", saved_filter_->c_str(), 1);
    } else {
      ::unsetenv("ZEMBRIK_LOG");
    }
    ::close(null_fd_);
  }

  std::filesystem::path log_path() const { return store::data_dir() / kLogFileName; }
  LogSinkOptions quiet_at(system_clock::time_point now) const {
    return LogSinkOptions{[now] { return now; }, null_fd_};
  }

  testing::TempDataHome home_;
  std::optional<std::string> saved_filter_;
  int null_fd_ = -1;
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LogLineLayout, MatchesTheFacadeDefaultByteForByte) {
  struct Case {
    system_clock::time_point when;
    Level level;
    std::string_view target;
    std::string_view message;
    std::string_view expected;
  };
  const Case cases[] = {
      {at_seconds(0), Level::error, "corvix_lib", "[osgate] x", "[1970-01-01T00:00:00Z ERROR corvix_lib] [osgate] x\n"},
      {at_seconds(1700000000, 999), Level::warn, "corvix_lib::tray", "[tray] 托盘",
       "[2023-11-14T22:13:20Z WARN  corvix_lib::tray] [tray] 托盘\n"},
      {at_seconds(951782400), Level::info, "corvix_lib::log_sink", "", "[2000-02-29T00:00:00Z INFO  corvix_lib::log_sink] \n"},
      {at_seconds(4102444799), Level::debug, "a::b", "two\nlines", "[2099-12-31T23:59:59Z DEBUG a::b] two\nlines\n"},
      {at_seconds(-1), Level::trace, "t", "m", "[1969-12-31T23:59:59Z TRACE t] m\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_log_line(c.when, c.level, c.target, c.message), c.expected);
}

TEST_F(LogSinkTest, AppendsFormattedLinesPrivatelyAndCopiesThemToTheCopyStream) {
  store::ensure_parent_dir(log_path());
  ASSERT_TRUE(platform::write_file_atomic(log_path(), "earlier run\n"));
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);

  const auto now = at_seconds(1767225600);
  open_log_sink(LogSinkOptions{[now] { return now; }, pipe_fds[1]});
  log::warn("corvix_lib::instance", "[instance] second start");

  const std::string expected_new =
      "[2026-01-01T00:00:00Z INFO  corvix_lib::log_sink] [log] 应用日志写入 " + log_path().string() + "\n" +
      "[2026-01-01T00:00:00Z WARN  corvix_lib::instance] [instance] second start\n";
  EXPECT_EQ(testing::read_text(log_path()), "earlier run\n" + expected_new);

  char buffer[4096];
  const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), expected_new);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST_F(LogSinkTest, CreatesTheFileWithOwnerOnlyAccess) {
  open_log_sink(quiet_at(system_clock::now()));
  struct stat info{};
  ASSERT_EQ(::stat(log_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogSinkTest, RotatesOnlyWhenLargerThanEightMebibytes) {
  struct Case {
    std::optional<std::uintmax_t> size;  // none: no app.log yet
    system_clock::time_point now;
    std::string_view rotated_name;       // empty: nothing renamed
  };
  const Case cases[] = {
      {std::nullopt, at_seconds(1767225600), ""},
      {0, at_seconds(1767225600), ""},
      {8388608, at_seconds(1767225600), ""},
      {8388609, at_seconds(1767225600, 700), "app-1767225600.log"},
      {8388609, at_seconds(-5), "app-0.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size ? std::to_string(*c.size) : "absent");
    const auto dir = store::data_dir();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (c.size) {
      { std::ofstream(log_path()).put('x'); }
      std::filesystem::resize_file(log_path(), *c.size);
    }

    open_log_sink(quiet_at(c.now));
    log::set_sink({});

    std::vector<std::string> rotated;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().filename() != kLogFileName) rotated.push_back(entry.path().filename().string());
    const std::string fresh = testing::read_text(log_path());
    if (c.rotated_name.empty()) {
      EXPECT_TRUE(rotated.empty());
      EXPECT_GT(fresh.size(), c.size.value_or(0));  // appended, not truncated
    } else {
      ASSERT_EQ(rotated, std::vector<std::string>{std::string(c.rotated_name)});
      EXPECT_EQ(std::filesystem::file_size(dir / c.rotated_name), *c.size);
      EXPECT_EQ(split_lines(fresh).size(), 1u);  // only the start-up line
    }
  }
}

TEST_F(LogSinkTest, RotationNeverReplacesAnEarlierRotatedFile) {
  const auto dir = store::data_dir();
  ASSERT_TRUE(platform::write_file_atomic(dir / "app-1767225600.log", "kept\n"));
  { std::ofstream(log_path()).put('x'); }
  std::filesystem::resize_file(log_path(), kLogRotateAbove + 1);

  EXPECT_TRUE(rotate_log_file(log_path(), at_seconds(1767225600)).empty());
  EXPECT_EQ(testing::read_text(dir / "app-1767225600.log"), "kept\n");
  EXPECT_EQ(std::filesystem::file_size(log_path()), kLogRotateAbove + 1);
}

TEST_F(LogSinkTest, WithoutTheFileLinesStillReachTheCopyStreamAndTheWarningSaysSoOnce) {
  std::filesystem::create_directories(log_path());  // a folder where app.log should be
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
  const auto now = at_seconds(1767225600);

  open_log_sink(LogSinkOptions{[now] { return now; }, pipe_fds[1]});
  log::info("corvix_lib", "[tray] after");

  char buffer[4096];
  const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0),
            "[2026-01-01T00:00:00Z WARN  corvix_lib::log_sink] [log] 无法打开日志文件 " + log_path().string() +
                ", 仅输出到 stderr\n"
                "[2026-01-01T00:00:00Z INFO  corvix_lib] [tray] after\n");
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

using LogFilterTest = LogSinkTest;

TEST_F(LogFilterTest, ParsesTheVariableAndPassesLinesByTargetAndLevel) {
  struct FilterProbe {
    Level level;
    std::string_view target;
    bool shown;
  };
  struct Case {
    std::string_view value;
    std::vector<FilterProbe> probes;
  };
  const std::vector<FilterProbe> info_default = {
      {Level::error, "corvix_lib", true}, {Level::info, "corvix_lib::tray", true}, {Level::debug, "corvix_lib", false},
      {Level::trace, "x", false}};
  const Case cases[] = {
      {"", info_default},
      {"info", info_default},
      {"warn", {{Level::warn, "corvix_lib", true}, {Level::info, "corvix_lib::log_sink", false}}},
      {" Trace ", {{Level::trace, "corvix_lib::rdp", true}}},
      {"error", {{Level::error, "a", true}, {Level::warn, "a", false}}},
      {"corvix_lib::tray=debug",
       {{Level::debug, "corvix_lib::tray", true},
        {Level::debug, "corvix_lib::tray::menu", true},
        {Level::trace, "corvix_lib::tray", false},
        {Level::debug, "corvix_lib::trayicon", false},  // a prefix of the name is not a submodule
        {Level::debug, "corvix_lib", false},
        {Level::info, "corvix_lib", true}}},
      {"warn,corvix_lib::desk_view=trace",
       {{Level::info, "corvix_lib", false}, {Level::trace, "corvix_lib::desk_view::input", true}}},
      {"corvix_lib=error,corvix_lib::rdp=debug,",  // the longest matching rule wins, whatever the order
       {{Level::warn, "corvix_lib::tray", false}, {Level::debug, "corvix_lib::rdp::channel", true},
        {Level::info, "other", true}}},
      {"corvix_lib::rdp=debug,corvix_lib=error", {{Level::debug, "corvix_lib::rdp", true}, {Level::warn, "corvix_lib", false}}},
      // Invalid values: the whole value falls back to info.
      {"verbose", info_default},
      {"off", info_default},
      {"warn,bogus", info_default},
      {"corvix_lib=", info_default},
      {"=debug", info_default},
      {"corvix_lib=loud", info_default},
      {"corvix_lib:tray=debug", info_default},
      {"corvix lib=debug", info_default},
      {"\xff\xfe", info_default},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("ZEMBRIK_LOG=\"") + std::string(c.value) + "\"");
    ::setenv("ZEMBRIK_LOG", std::string(c.value).c_str(), 1);
    const log::Filter filter = log::filter_from_env();
    for (const auto& p : c.probes) {
      SCOPED_TRACE(std::string(log::level_name(p.level)) + " " + std::string(p.target));
      EXPECT_EQ(filter.allows(p.level, p.target), p.shown);
    }
  }
  ::unsetenv("ZEMBRIK_LOG");
  for (const auto& p : info_default) EXPECT_EQ(log::filter_from_env().allows(p.level, p.target), p.shown);
}

TEST_F(LogSinkTest, AtWarnTheStartUpInfoLineIsHiddenAndTheWarnLineShown) {
  ::setenv("ZEMBRIK_LOG", "warn", 1);
  open_log_sink(quiet_at(at_seconds(1767225600)));
  log::info("corvix_lib", "[tray] hidden");
  log::error("corvix_lib", "[tray] shown");
  log::set_sink({});
  EXPECT_EQ(testing::read_text(log_path()), "[2026-01-01T00:00:00Z ERROR corvix_lib] [tray] shown\n");

  std::filesystem::remove(log_path());
  std::filesystem::create_directories(log_path());  // cannot be opened now
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
  open_log_sink(LogSinkOptions{[] { return at_seconds(1767225600); }, pipe_fds[1]});
  char buffer[4096];
  const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0).rfind(
                "[2026-01-01T00:00:00Z WARN  corvix_lib::log_sink] [log] 无法打开日志文件 ", 0),
            0u);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST_F(LogSinkTest, FilteredLinesNeverReachTheSink) {
  ::setenv("ZEMBRIK_LOG", "corvix_lib::rdp=trace", 1);
  open_log_sink(quiet_at(at_seconds(0)));
  int formatted = 0;
  log::set_sink([&](Level, std::string_view, std::string_view) { ++formatted; });
  log::debug("corvix_lib::tray", "dropped");
  log::trace("corvix_lib::rdp::gfx", "kept");
  EXPECT_EQ(formatted, 1);
  EXPECT_FALSE(log::enabled(Level::debug, "corvix_lib::tray"));
  EXPECT_TRUE(log::enabled(Level::trace, "corvix_lib::rdp"));
}

TEST_F(LogSinkTest, ConcurrentRecordsStayWholeInTheFile) {
  open_log_sink(quiet_at(at_seconds(1767225600)));
  constexpr int kThreads = 8;
  constexpr int kLines = 250;
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) log::info("corvix_lib::t" + std::to_string(t), "[t] " + payload);
    });
  for (auto& thread : threads) thread.join();
  log::set_sink({});

  const auto lines = split_lines(testing::read_text(log_path()));
  ASSERT_EQ(lines.size(), 1u + kThreads * kLines);
  const std::regex whole(R"(\[2026-01-01T00:00:00Z INFO  corvix_lib::t[0-7]\] \[t\] p{300})");
  for (std::size_t i = 1; i < lines.size(); ++i) ASSERT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
}

using RendererLogLineTest = LogSinkTest;

TEST_F(RendererLogLineTest, MapsTheLevelAndFlattensLineFeeds) {
  struct Record {
    Level level;
    std::string target;
    std::string message;
  };
  std::vector<Record> records;
  log::set_sink([&](Level level, std::string_view target, std::string_view message) {
    records.push_back({level, std::string(target), std::string(message)});
  });
  struct Case {
    std::string_view level;
    std::string_view message;
    Level expected_level;
    std::string_view expected_message;
  };
  const Case cases[] = {
      {"warn", "two\nwords", Level::warn, "[renderer] two | words"},
      {"error", "boom", Level::error, "[renderer] boom"},
      {"debug", "d", Level::debug, "[renderer] d"},
      {"info", "i", Level::info, "[renderer] i"},
      {"trace", "t", Level::info, "[renderer] t"},
      {"WARN", "upper", Level::info, "[renderer] upper"},
      {"", "", Level::info, "[renderer] "},
      {"warning", "a\r\nb\n", Level::info, "[renderer] a\r | b | "},
  };
  for (const auto& c : cases) renderer_log_line(c.level, c.message);
  log::set_sink({});

  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].level));
    EXPECT_EQ(records[i].level, cases[i].expected_level);
    EXPECT_EQ(records[i].target, kLogSinkTarget);
    EXPECT_EQ(records[i].message, cases[i].expected_message);
  }
}

TEST_F(RendererLogLineTest, AMessageIsCutAtItsLimitOnACharacterBoundary) {
  std::vector<std::string> messages;
  log::set_sink([&](Level, std::string_view, std::string_view message) { messages.emplace_back(message); });
  const std::string wide = "\xE4\xB8\xAD";  // one character, three bytes
  struct Case {
    std::string message;
    std::string expected;
  };
  const std::string at_limit(kRendererMessageLimit, 'a');
  const Case cases[] = {
      {at_limit, "[renderer] " + at_limit},
      {at_limit + "b", "[renderer] " + at_limit + "… (1 bytes cut)"},
      {std::string(kRendererMessageLimit - 1, 'a') + wide, "[renderer] " + std::string(kRendererMessageLimit - 1, 'a') + "… (3 bytes cut)"},
      {std::string(4 << 20, '\n'), "[renderer] " + [] {
         std::string flat;
         for (std::size_t i = 0; i < kRendererMessageLimit; ++i) flat += " | ";
         return flat;
       }() + "… (" + std::to_string((4 << 20) - kRendererMessageLimit) + " bytes cut)"},
  };
  for (const auto& c : cases) renderer_log_line("info", c.message);
  log::set_sink({});
  ASSERT_EQ(messages.size(), std::size(cases));
  for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i], cases[i].expected) << i;
}

TEST_F(LogSinkTest, TheFileRotatesWhileRunning) {
  open_log_sink(quiet_at(at_seconds(1767225600)));
  const std::string payload(64 * 1024, 'p');
  const std::size_t lines = kLogRotateAbove / payload.size() + 2;
  for (std::size_t i = 0; i < lines; ++i) log::info("corvix_lib", payload);
  log::set_sink({});

  const auto rotated = store::data_dir() / "app-1767225600.log";
  ASSERT_TRUE(std::filesystem::exists(rotated));
  EXPECT_GT(std::filesystem::file_size(rotated), kLogRotateAbove);
  EXPECT_LE(std::filesystem::file_size(rotated), kLogRotateAbove + payload.size() + 100);
  EXPECT_LT(std::filesystem::file_size(log_path()), 2 * (payload.size() + 100));  // the lines after the rotation
}

}  // namespace
}  // namespace corvix
