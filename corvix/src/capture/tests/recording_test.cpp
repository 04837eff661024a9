// Recordings: the asciicast text, the recorder's states, a real shell's
// recording played by asciinema, and the file commands with their path guard.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <thread>

#include "platform/pty.h"
#include "capture/recording/asciicast.h"
#include "capture/recording/rec_files.h"
#include "capture/recording/recorder.h"
#include "scoped_env.h"
#include "terminal_fixture.h"

namespace corvix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) out.push_back(text.substr(from, at - from));
  EXPECT_EQ(from, text.size()) << "every line ends with a line feed";
  return out;
}

TEST(Asciicast, NumbersHeaderAndEvents) {
  struct Case {
    double value;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{0.0, "0.0"}, {3.0, "3.0"}, {1.5, "1.5"}, {0.000003, "3e-6"}, {0.00001, "0.00001"},
                                         {12.345678, "12.345678"}, {1e16, "1e16"}, {123456.0, "123456.0"}}) {
    EXPECT_EQ(cast_number(c.value), c.text) << c.value;
  }
  EXPECT_EQ(cast_number(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(cast_header_line({"ssh", "web", "root@h:22", "tab-1", 120, 30, 1700000000}),
            R"J({"env":{"SHELL":"ssh","TERM":"xterm-256color"},"height":30,"timestamp":1700000000,"title":"web (root@h:22)",)J"
            R"J("version":2,"width":120,"zembrik":{"kind":"ssh","tabId":"tab-1","target":"root@h:22"}})J");
  EXPECT_EQ(cast_title("local", ""), "local");
  EXPECT_EQ(cast_event_line(0.25, "i", "ls\r\x1b\x7f\"\\"), R"([0.25,"i","ls\r\u001b)" "\x7f" R"(\"\\"])");
}

class Recorder : public ::testing::Test {
 protected:
  SessionMeta meta(std::string key = "abcdefghijk") { return {key, "a/b:c", "bash", "", "/"}; }
  std::string text_of(const std::string& key) {
    const auto path = rec_.path(key);
    EXPECT_TRUE(path);
    rec_.set_paused(key, true);  // nothing to write; the file is read after a stop
    return testing::read_text(*path);
  }
  testing::TempDataHome home_;
  SessionRecManager rec_;
};

TEST_F(Recorder, StartReasonsStatesAndPauses) {
  EXPECT_EQ(rec_.start("abcdefghijk", "").reason, "no-session");
  rec_.on_open(meta(), 80, 24, "");
  rec_.on_resize("abcdefghijk", 90, 20);  // not recorded: the header of the next recording
  const auto started = rec_.start("abcdefghijk", "");
  EXPECT_TRUE(started.started);
  EXPECT_EQ(rec_.start("abcdefghijk", "").reason, "already");
  const auto path = *rec_.path("abcdefghijk");
  EXPECT_EQ(path.parent_path().parent_path(), home_.root() / "com.zembrik.corvix" / "records");
  EXPECT_TRUE(path.filename().string().ends_with("-a_b_c-abcdefgh.cast"));

  rec_.on_output("abcdefghijk", "\x1b[1mhi\r\n");
  rec_.on_resize("abcdefghijk", 90, 20);  // the recorded size: nothing
  EXPECT_TRUE(rec_.set_paused("abcdefghijk", true));
  EXPECT_EQ(rec_.status("abcdefghijk"), "paused");
  const double frozen = rec_.elapsed("abcdefghijk");
  rec_.on_output("abcdefghijk", "lost");
  rec_.on_input("abcdefghijk", "lost");
  rec_.on_resize("abcdefghijk", 120, 40);
  rec_.on_resize("abcdefghijk", 100, 30);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(rec_.elapsed("abcdefghijk"), frozen);
  EXPECT_TRUE(rec_.set_paused("abcdefghijk", false));
  rec_.on_input("abcdefghijk", "ls\r");
  const auto stopped = rec_.stop("abcdefghijk");
  ASSERT_EQ(stopped, path);
  EXPECT_EQ(rec_.status("abcdefghijk"), "off");
  EXPECT_FALSE(rec_.stop("abcdefghijk"));

  const auto lines = lines_of(testing::read_text(path));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find(R"("height":20,)"), std::string::npos);
  EXPECT_NE(lines[0].find(R"("width":90,)"), std::string::npos);
  EXPECT_TRUE(lines[1].ends_with(R"(,"o","\u001b[1mhi\r\n"])"));
  EXPECT_TRUE(lines[2].ends_with(R"(,"r","100x30"])"));
  EXPECT_TRUE(lines[3].ends_with(R"(,"i","ls\r"])"));
  const double resumed = Json::parse(lines[2])[0].get<double>();
  EXPECT_LT(resumed - frozen, 0.04) << "no gap for the pause";

  rec_.on_close("abcdefghijk");
  EXPECT_EQ(rec_.start("abcdefghijk", "").reason, "no-session");
  SessionRecSettings off;
  off.enabled = false;
  rec_.apply_settings(off);
  rec_.on_open(meta(), 80, 24, "");
  EXPECT_EQ(rec_.start("abcdefghijk", "").reason, "disabled");
}

TEST_F(Recorder, SizeLimitStopsWithOneClosingLineAndNamesNeverCollide) {
  SessionRecSettings settings;
  settings.maxFileMb = 0;
  rec_.apply_settings(settings);
  rec_.on_open(meta("k"), 80, 24, "");
  rec_.on_open(meta("k-twin-a1"), 80, 24, "");
  rec_.on_open(meta("k-twin-a2"), 80, 24, "");
  ASSERT_TRUE(rec_.start("k", "").started);
  const std::string block(100'000, 'x');
  for (int i = 0; i < 12; ++i) rec_.on_output("k", block);
  rec_.on_output("k", "after");
  EXPECT_EQ(rec_.status("k"), "recording");
  const auto path = *rec_.stop("k");
  const auto lines = lines_of(testing::read_text(path));
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_TRUE(lines.back().ends_with(R"(,"o","\r\n[recording stopped: size limit reached]\r\n"])"));

  // Two starts in the same second under the same name: the first file stays.
  ASSERT_TRUE(rec_.start("k-twin-a1", "").started);
  ASSERT_TRUE(rec_.start("k-twin-a2", "").started);
  const auto a = *rec_.stop("k-twin-a1");
  const auto b = *rec_.stop("k-twin-a2");
  EXPECT_TRUE(fs::exists(a) && fs::exists(b) && a != b);
  if (a.filename().string().substr(0, 8) == b.filename().string().substr(0, 8)) {
    EXPECT_EQ(b.filename().string(), a.stem().string() + "-1.cast");
  }
}

class RecordingCommands : public testing::TerminalTest {
 protected:
  Json json_call(const std::string& command, Json payload = Json::object()) {
    const auto answer = call(command, std::move(payload));
    return Json::parse(answer.json);
  }
};

TEST_F(RecordingCommands, ARealShellsRecordingPlaysInAsciinema) {
  ASSERT_EQ(create("rec", "bash").json, "true");
  ASSERT_TRUE(events_.wait_output("rec", "\x1b]133;B\x07"));
  EXPECT_EQ(json_call("session_rec_start", {{"tabId", "rec"}}), (Json{{"started", true}, {"reason", ""}}));
  EXPECT_EQ(json_call("session_rec_status", {{"tabId", "rec"}}), "recording");
  write("rec", "printf 'caf\\303\\251 %s\\n' recorded-text\r");
  ASSERT_TRUE(events_.wait_output("rec", "caf\xC3\xA9 recorded-text\r\n"));
  ASSERT_EQ(call("terminal_resize", Json{{"tabId", "rec"}, {"cols", 100}, {"rows", 30}}).json, "null");
  EXPECT_GT(json_call("session_rec_elapsed", {{"tabId", "rec"}}).get<double>(), 0.0);
  const std::string path = json_call("session_rec_stop", {{"tabId", "rec"}}).get<std::string>();
  ASSERT_FALSE(path.empty());

  // asciinema reads its terminal: it runs on a pseudo terminal of its own.
  auto player = platform::pty_start({"/usr/bin/asciinema", {"cat", path}, std::nullopt, {}}, {200, 50});
  ASSERT_TRUE(player) << player.error();
  std::string played;
  char buffer[4096];
  for (int reads = 0; reads < 10'000; ++reads) {
    const auto n = player.value().reader->read(buffer, sizeof buffer);
    if (!n || n.value() == 0) break;
    played.append(buffer, n.value());
  }
  EXPECT_EQ(player.value().child->wait(std::chrono::seconds(10)), 0) << played;
  EXPECT_NE(played.find("caf\xC3\xA9 recorded-text\r\n"), std::string::npos) << played;

  const auto list = json_call("session_rec_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("path"), path);
  EXPECT_EQ(list[0].at("title"), "tab rec");
  EXPECT_GT(list[0].at("duration").get<double>(), 0.0);
  const Json read = json_call("session_rec_read", {{"path", path}});
  EXPECT_EQ(read.get<std::string>(), testing::read_text(path));
  EXPECT_EQ(call("session_rec_delete", Json{{"path", path}}).json, "null");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(call("terminal_destroy", Json{{"tabId", "rec"}}).json, "true");
}

TEST_F(RecordingCommands, ThePathGuardWorksOnResolvedPaths) {
  const fs::path records = json_call("session_rec_dir").get<std::string>();
  fs::create_directories(records / "day");
  fs::create_directories(data_.root() / "outside");
  fs::create_directories(records.string() + "-old");
  auto put = [](const fs::path& p) { std::ofstream(p) << "{\"title\":\"t\"}\n[1.5,\"o\",\"x\"]\n"; };
  put(records / "day" / "a.cast");
  put(records / "day" / "b.CAST");
  put(records / "note.txt");
  put(data_.root() / "outside" / "secret.cast");
  put(fs::path(records.string() + "-old") / "x.cast");
  fs::create_symlink(data_.root() / "outside" / "secret.cast", records / "day" / "link.cast");
  fs::create_symlink(data_.root() / "outside", records / "out");

  const std::string r = records.string();
  const Json refused = Json("refused");
  struct Case {
    std::string path;
    bool allowed;
  };
  for (const auto& c : std::vector<Case>{{r + "/day/a.cast", true},
                                         {r + "/day/../day/a.cast", true},
                                         {r + "/day/b.CAST", true},
                                         {r + "/note.txt", false},
                                         {r + "/day/missing.cast", false},
                                         {r + "/../outside/secret.cast", false},
                                         {r + "/day/link.cast", false},
                                         {r + "/out/secret.cast", false},
                                         {r + "-old/x.cast", false}}) {
    const auto answer = call("session_rec_read", Json{{"path", c.path}});
    if (c.allowed) {
      EXPECT_EQ(answer.outcome, bridge::Outcome::ok) << c.path;
    } else {
      EXPECT_EQ(answer.json, refused.dump()) << c.path;
      EXPECT_EQ(call("session_rec_delete", Json{{"path", c.path}}).json, refused.dump()) << c.path;
    }
  }
  EXPECT_TRUE(fs::exists(data_.root() / "outside" / "secret.cast"));
  EXPECT_EQ(json_call("session_rec_list").size(), 1u) << "only lower-case .cast names are listed";

  // Opening refuses program files and paths outside the roots before anything starts.
  for (const char* name : {"run.EXE", "x.desktop", "s.sh", "t.py", "a.AppImage", "w.jnlp"}) {
    put(records / name);
    EXPECT_EQ(call("open_path", Json{{"path", (records / name).string()}}).json, "false") << name;
  }
  EXPECT_EQ(call("open_path", Json{{"path", (data_.root() / "outside").string()}}).json, "false");
  EXPECT_EQ(call("reveal_path", Json{{"path", r + "/out/secret.cast"}}).json, "false");
  EXPECT_FALSE(is_within_roots(*resolved_path(data_.root()), {records}));
  EXPECT_TRUE(is_within_roots(*resolved_path(records), {records}));
  EXPECT_FALSE(is_within_roots(*resolved_path(records), {"/"}));
  EXPECT_FALSE(resolved_path(records.string() + std::string(1, '\0') + "x"));
  EXPECT_EQ(reveal_command("/a b/it's.cast").at(9), "['file:///a%20b/it%27s.cast']");
  EXPECT_EQ(open_command("/x/-y.cast"), (std::vector<std::string>{"xdg-open", "file:///x/-y.cast"}));
}

// Checks look at what the file system acts on: the part of a path before a NUL
// byte, the target of a link, the kind of file; and a folder setting of "/"
// does not make every file a recording.
TEST_F(RecordingCommands, TheGuardChecksWhatIsActuallyOpened) {
  const fs::path records = json_call("session_rec_dir").get<std::string>();
  fs::create_directories(records / "day");
  const auto put = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
  put(records / "day" / "victim.txt", "not a recording");
  put(records / "evil.sh", "#!/bin/sh\n");
  put(records / "notes.txt", "notes");
  fs::create_symlink(records / "evil.sh", records / "doc.txt");
  ASSERT_EQ(::mkfifo((records / "day" / "x.cast").c_str(), 0600), 0);
  // xdg-open stands in for the desktop: an open that is let through reaches it.
  fs::create_directories(data_.root() / "bin");
  put(data_.root() / "bin" / "xdg-open", "#!/bin/sh\nexit 0\n");
  fs::permissions(data_.root() / "bin" / "xdg-open", fs::perms::owner_all);
  testing::ScopedEnv env;
  env.set("PATH", (data_.root() / "bin").string());

  // A read still stuck on the FIFO is let go, so that a failing run ends.
  std::promise<void> answered;
  std::thread releaser([fifo = records / "day" / "x.cast", done = answered.get_future()]() mutable {
    if (done.wait_for(3s) == std::future_status::ready) return;
    ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  });
  const auto started = std::chrono::steady_clock::now();
  const Json refused = Json("refused");
  const std::string with_nul = (records / "day" / "victim.txt").string() + std::string(1, '\0') + ".cast";
  for (const std::string& path : {with_nul, (records / "day" / "x.cast").string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(call("session_rec_read", Json{{"path", path}}).json, refused.dump());
    EXPECT_EQ(call("session_rec_delete", Json{{"path", path}}).json, refused.dump());
  }
  answered.set_value();
  releaser.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << "a command waited on the FIFO";
  EXPECT_TRUE(fs::exists(records / "day" / "victim.txt"));
  EXPECT_EQ(fs::symlink_status(records / "day" / "x.cast").type(), fs::file_type::fifo);

  struct Open {
    std::string path;
    const char* answer;
  };
  for (const Open& c : std::vector<Open>{{(records / "notes.txt").string(), "true"},
                                         {(records / "evil.sh").string() + std::string(1, '\0') + ".txt", "false"},
                                         {(records / "doc.txt").string(), "false"},
                                         {(records / "day" / "x.cast").string(), "false"},
                                         {(records / "day").string(), "true"}})
    EXPECT_EQ(call("open_path", Json{{"path", c.path}}).json, c.answer) << c.path;

  // A recordings folder of "/" admits nothing, not even .cast files elsewhere.
  fs::create_directories(data_.root() / "elsewhere");
  put(data_.root() / "elsewhere" / "other.cast", "{\"version\":2}\n");
  ASSERT_EQ(call("session_rec_set_settings", Json{{"settings", {{"enabled", true}, {"auto", false}, {"dir", "/"}, {"maxFileMb", 50}}}}).json,
            "null");
  const std::string other = (data_.root() / "elsewhere" / "other.cast").string();
  EXPECT_EQ(call("session_rec_read", Json{{"path", other}}).json, refused.dump());
  EXPECT_EQ(call("session_rec_delete", Json{{"path", other}}).json, refused.dump());
  EXPECT_EQ(call("open_path", Json{{"path", other}}).json, "false");
  EXPECT_EQ(call("reveal_path", Json{{"path", other}}).json, "false");
  EXPECT_TRUE(fs::exists(other));
}

// The listing reads a header and a last event, not whole files; a read has a cap.
TEST_F(RecordingCommands, ListingsReadTheEndsAndReadsHaveACap) {
  const fs::path records = json_call("session_rec_dir").get<std::string>();
  fs::create_directories(records / "day");
  {
    std::ofstream cast(records / "day" / "mixed.cast", std::ios::binary);
    cast << "{\"version\":2,\"title\":\"mixed\"}\n[0.5,\"o\",\"a\"]\n";
    cast << "[1.0,\"o\",\"" << std::string(1, '\xFF') << "\"]\n";  // not UTF-8 in the middle
    cast << std::string(200 * 1024, ' ') << "\n[7.25,\"o\",\"z\"]\n[7.5,\"o\",\"partial";
  }
  const fs::path big = records / "day" / "big.cast";
  {
    std::ofstream cast(big, std::ios::binary);
    cast << "{\"version\":2,\"title\":\"big\"}\n";
  }
  fs::resize_file(big, kRecordingReadLimit + 1);
  {
    std::ofstream cast(big, std::ios::binary | std::ios::app);
    cast << "\n[3.5,\"o\",\"end\"]\n";
  }

  const auto started = std::chrono::steady_clock::now();
  std::map<std::string, std::pair<std::string, double>> listed;
  for (const Json& entry : json_call("session_rec_list"))
    listed[entry["name"]] = {entry["title"].get<std::string>(), entry["duration"].get<double>()};
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(listed["mixed.cast"], (std::pair<std::string, double>{"mixed", 7.25}));
  EXPECT_EQ(listed["big.cast"], (std::pair<std::string, double>{"big", 3.5}));

  EXPECT_EQ(call("session_rec_read", Json{{"path", big.string()}}).json, Json("recording is larger than 128 MiB").dump());
}

}  // namespace
}  // namespace corvix
