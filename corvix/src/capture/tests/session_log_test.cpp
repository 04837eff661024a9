// Session logs: descriptors, modes, the file format, rotation, listing, and
// what typed input reaches a log.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fstream>
#include <regex>

#include "capture/session_log/password_prompt.h"
#include "capture/session_log/session_log.h"
#include "terminal_fixture.h"

namespace corvix {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TabConfig ssh_tab(std::optional<std::string> user, std::optional<std::string> host, std::optional<std::uint16_t> port) {
  TabConfig t;
  t.name = "s";
  t.shellType = ShellType::ssh;
  t.sshUser = std::move(user);
  t.sshHost = std::move(host);
  t.sshPort = port;
  return t;
}

TEST(SessionMetaTest, TargetsKindsAndNames) {
  EXPECT_EQ(session_meta_for_tab("k", ssh_tab("root", "h", std::nullopt)).target, "root@h:22");
  EXPECT_EQ(session_meta_for_tab("k", ssh_tab(std::nullopt, "h", 2222)).target, "h");
  EXPECT_EQ(session_meta_for_tab("k", ssh_tab("root", std::nullopt, std::nullopt)).target, "root@:22");
  TabConfig cmd;
  cmd.shellType = ShellType::powershell;
  EXPECT_EQ(session_meta_for_tab("k", cmd).kind, "powershell");
  EXPECT_EQ(session_meta_for_tab("k", cmd).target, "");

  EXPECT_EQ(sanitize_log_name("a/b:c*d"), "a_b_c_d");
  EXPECT_EQ(sanitize_log_name("   "), "session");
  EXPECT_EQ(sanitize_log_name(std::string(60, 'x')), std::string(48, 'x'));
  EXPECT_EQ(sanitize_log_name("\xE6\xA1\x8C tab\t"), "\xE6\xA1\x8C tab_");
  EXPECT_EQ(utc_civil(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_civil(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(utc_civil(4102444799), "2099-12-31T23:59:59Z");
}

TEST(SessionLogRules, ModesErrorLinesAndRedaction) {
  SessionLogSettings s;
  EXPECT_EQ(effective_log_mode(s, std::nullopt), "all");
  EXPECT_EQ(effective_log_mode(s, "off"), std::nullopt);
  EXPECT_EQ(effective_log_mode(s, "inherit"), "all");
  EXPECT_EQ(effective_log_mode(s, "   "), "all");
  EXPECT_EQ(effective_log_mode(s, "ERRORS "), "errors");
  EXPECT_EQ(effective_log_mode(s, "loud"), "all");
  s.enabled = false;
  EXPECT_EQ(effective_log_mode(s, "all"), std::nullopt);

  EXPECT_TRUE(is_error_line("Permission DENIED"));
  EXPECT_TRUE(is_error_line("errors: 0"));
  EXPECT_FALSE(is_error_line("all good"));

  struct Case {
    std::string in;
    std::string out;
  };
  for (const auto& c : std::vector<Case>{{"mysql --password=hunter2 db", "mysql --password=*** db"},
                                         {"x token=abc password=def", "x token=abc password=***"},
                                         {"PASSWORD: s3cret", "PASSWORD: ***"},
                                         {"password=", "password="},
                                         {"echo hello", "echo hello"}}) {
    EXPECT_EQ(redact_input_line(c.in), c.out) << c.in;
  }
  EXPECT_TRUE(is_password_prompt("[sudo] password for me: "));
  EXPECT_TRUE(is_password_prompt("Enter passphrase for key '/k':"));
  EXPECT_TRUE(is_password_prompt("\xE5\xAF\x86\xE7\xA0\x81\xEF\xBC\x9A"));
  EXPECT_FALSE(is_password_prompt("change your password now"));
}

// The prompts of the tools people type secrets into, and lines that only look alike.
TEST(PasswordPrompts, RecogniseWhatRealToolsPrint) {
  for (const char* prompt : {"[sudo] password for root: ", "Password:", "root@10.0.0.2's password: ",
                             "(alice@host) Password: ", "Enter passphrase for key '/root/.ssh/id_ed25519': ",
                             "Enter PIN for 'PIV Card Holder pin (PIV_II)': ", "Enter PIN> ", "PIN? ",
                             "Enter pass phrase for server.key:", "Verifying - Enter PEM pass phrase:",
                             "Passphrase: ", "Enter password: ", "Password for 'https://bob@example.org': ",
                             "New password: ", "Retype new password: ", "\xE8\xAF\xB7\xE8\xBE\x93\xE5\x85\xA5\xE5\xAF\x86\xE7\xA0\x81> "})
    EXPECT_TRUE(is_password_prompt(prompt)) << prompt;
  for (const char* line : {"Username for 'https://example.org': ", "pinned: yes", "spinning up workers:",
                           "the password was changed", "$ ", "Do you want to continue? [Y/n]"})
    EXPECT_FALSE(is_password_prompt(line)) << line;
}

class SessionLogFiles : public ::testing::Test {
 protected:
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(home_.root()))
      if (e.is_regular_file() && e.path().extension() == ".log") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
  SessionMeta meta(std::string key = "tab-1234567890") { return {key, "my/tab", "bash", "", "/w\nx"}; }

  testing::TempDataHome home_;
  SessionLogManager logs_;
};

TEST_F(SessionLogFiles, HeaderBodyAndFooter) {
  logs_.open_tab(meta(), std::nullopt);
  logs_.open_tab(meta(), std::nullopt);  // one file, one header
  logs_.append_output("tab-1234567890", "hello\r\n");
  logs_.record_input("tab-1234567890", "ls\r");
  logs_.record_input("tab-1234567890", "\r\n");
  logs_.record_input("tab-1234567890", "export TOKEN=abc\r");
  logs_.close_tab("tab-1234567890");
  const auto list = files();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(std::regex_match(list[0].filename().string(), std::regex(R"(\d\d-\d\d-\d\d-my_tab-tab-1234\.log)")));
  EXPECT_EQ(list[0].parent_path().parent_path(), home_.root() / "com.zembrik.corvix" / "logs");
  const std::string text = testing::read_text(list[0]);
  const std::regex format(
      "# ZembrikShell session log\n# started_utc: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n"
      "# started_local: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\n# tab: my/tab\n# kind: bash\n# target: \n"
      "# cwd: /w x\n# mode: all\n# -{47}\nhello\r\n\n\\$ ls\n\n\\$ export TOKEN=\\*\\*\\*\n# ended_utc: [0-9TZ:-]{20}\n");
  EXPECT_TRUE(std::regex_match(text, format)) << text;
}

TEST_F(SessionLogFiles, OutputReachesTheFileWhileTheTabIsOpen) {
  logs_.open_tab(meta("w"), std::nullopt);
  logs_.append_output("w", "still running\r\n");
  const auto list = files();
  ASSERT_EQ(list.size(), 1u);
  // Within a couple of flush intervals, with room for a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + 10 * SessionLogManager::kFlushInterval;
  while (testing::read_text(list[0]).find("still running") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(testing::read_text(list[0]).find("still running\r\n"), std::string::npos);
  EXPECT_EQ(testing::read_text(list[0]).find("# ended_utc"), std::string::npos);
  logs_.close_tab("w");
}

TEST_F(SessionLogFiles, ModesChooseWhatIsWritten) {
  logs_.open_tab(meta("e"), "errors");
  logs_.open_tab(meta("c"), "commands");
  logs_.open_tab(meta("o"), "off");
  for (const char* key : {"e", "c", "o"}) {
    logs_.append_output(key, "ok\r\nFATAL: disk\r\nnext");
    logs_.record_input(key, "typed\r");
    logs_.close_tab(key);
  }
  const auto list = files();
  ASSERT_EQ(list.size(), 2u);
  for (const auto& path : list) {
    const std::string text = testing::read_text(path);
    const std::string body = text.substr(text.find("-\n", text.find("# mode")) + 2);
    if (text.find("# mode: errors") != std::string::npos) {
      EXPECT_EQ(body.substr(0, body.find("# ended")), "FATAL: disk\n");
    } else {
      EXPECT_EQ(body.substr(0, body.find("# ended")), "\n$ typed\n");
    }
  }
}

TEST_F(SessionLogFiles, RotatesIntoPartFilesAndListsNewestFirst) {
  SessionLogSettings settings;
  settings.maxFileMb = 0;  // applied as 1
  logs_.apply_settings(settings);
  EXPECT_EQ(logs_.settings().maxFileMb, 1u);
  logs_.open_tab(meta("r"), std::nullopt);
  const std::string block(300'000, 'x');
  for (int i = 0; i < 8; ++i) logs_.append_output("r", block);
  logs_.close_tab("r");
  const auto list = files();
  ASSERT_EQ(list.size(), 3u);
  const std::string first = list[0].string();
  const std::string stem = first.substr(0, first.size() - 4);
  EXPECT_EQ(list[1].string(), stem + ".part1.log");
  EXPECT_EQ(list[2].string(), stem + ".part2.log");
  EXPECT_EQ(testing::read_text(list[1]).rfind("# rotated to " + list[1].string() + "\n", 0), 0u);
  EXPECT_LT(fs::file_size(list[0]), 1'048'576u + 300'000u);
  EXPECT_NE(testing::read_text(list[2]).find("# ended_utc: "), std::string::npos);

  // The listing reads the folder the writer writes to, one level of day folders deep.
  const auto root = session_log_root(logs_.settings());
  fs::create_directories(root / "d" / "deeper");
  std::ofstream(root / "top.log") << "t";
  std::ofstream(root / "d" / "deeper" / "no.log") << "n";
  std::ofstream(root / "d" / "CAPS.LOG") << "c";
  EXPECT_EQ(logs_.list(std::nullopt).size(), 4u);
  EXPECT_EQ(logs_.list(0).size(), 1u);
  settings.dir = (home_.root() / "elsewhere").string();
  logs_.apply_settings(settings);
  logs_.open_tab(meta("n"), std::nullopt);
  logs_.close_tab("n");
  const auto moved = logs_.list(1000);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(fs::path(moved[0].path).parent_path().parent_path(), home_.root() / "elsewhere" / "logs");
}

// A burst that would pass the limit ends the file at it and goes on in the
// next part: output between characters, error lines after a line feed, the
// footer whole.
TEST_F(SessionLogFiles, ABurstPastTheLimitEndsTheFileAtTheLimit) {
  constexpr std::uint64_t kLimit = 1'048'576;
  SessionLogSettings settings;
  settings.maxFileMb = 1;
  logs_.apply_settings(settings);
  // The header's length, from a log of the same tab and mode that holds nothing else.
  const auto header_of = [&](const std::optional<std::string>& mode) {
    logs_.open_tab(meta("probe"), mode);
    logs_.close_tab("probe");
    const auto probe = files();
    const std::string text = probe.empty() ? "" : testing::read_text(probe[0]);
    for (const auto& path : probe) fs::remove(path);
    return text.find("-\n") + 2;
  };
  const std::size_t header = header_of(std::nullopt);
  const std::size_t errors_header = header_of("errors");

  struct Case {
    const char* name;
    std::optional<std::string> mode;
    std::vector<std::string> writes;  // output chunks, then the tab is closed
    std::string first_ends_with;
    std::string part_body;  // after the rotation note, up to the footer ("…" for a long one)
  };
  const std::string han = "\xE4\xB8\xAD";  // 中, three bytes
  std::string filled(kLimit - header - 1, 'a');  // one byte short of the limit
  const std::string lines = "error one\nerror two\n";
  const std::vector<Case> cases = {
      {"a character that does not fit whole begins the part", std::nullopt, {filled, han + "z"}, "a", han + "z"},
      {"the output is cut at the limit", std::nullopt, {filled, "bc"}, "ab", "c"},
      {"error lines are cut after a line feed", "errors", {std::string(kLimit - errors_header - 17, 'e') + "rror\n", lines}, "rror\nerror one\n", "error two\n"},
      {"the footer stays whole", std::nullopt, {filled}, "a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs_.open_tab(meta("cut"), c.mode);
    for (const std::string& chunk : c.writes) logs_.append_output("cut", chunk);
    logs_.close_tab("cut");
    const auto list = files();
    ASSERT_EQ(list.size(), 2u);
    const std::string first = testing::read_text(list[0]);
    EXPECT_LE(first.size(), kLimit);
    EXPECT_TRUE(first.ends_with(c.first_ends_with)) << first.substr(first.size() - 20);
    EXPECT_EQ(first.find("# ended_utc"), std::string::npos);
    const std::string part = testing::read_text(list[1]);
    const std::string note = "# rotated to " + list[1].string() + "\n";
    ASSERT_TRUE(part.starts_with(note)) << part.substr(0, 200);
    EXPECT_EQ(part.substr(note.size(), part.find("# ended_utc: ") - note.size()), c.part_body);
    EXPECT_TRUE(std::regex_match(part.substr(part.find("# ended_utc: ")), std::regex("# ended_utc: [0-9TZ:-]{20}\n")));
    for (const auto& path : list) fs::remove(path);
  }

  // A burst longer than a whole file fills one part after another, each to the limit.
  logs_.open_tab(meta("long"), std::nullopt);
  std::string burst;
  for (std::size_t i = 0; burst.size() < 3 * kLimit; ++i) burst += (i % 7 ? han : std::string("\n"));
  logs_.append_output("long", burst);
  logs_.close_tab("long");
  const auto list = files();
  ASSERT_EQ(list.size(), 4u);
  std::string body = testing::read_text(list[0]).substr(header);
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_LE(fs::file_size(list[i]), kLimit) << i;
    if (i + 1 < list.size()) {
      EXPECT_GE(fs::file_size(list[i]), kLimit - 2) << i;
    }
    if (i == 0) continue;
    const std::string part = testing::read_text(list[i]);
    body += part.substr(part.find('\n') + 1);
  }
  EXPECT_EQ(body.substr(0, body.find("# ended_utc: ")), burst);
}

class CapturedInput : public testing::TerminalTest {};

// What bash prints once it runs a line: a prompt waited for after it is the
// program's, not the echo of the line typed.
const std::string kRunning = "\x1b[?2004l\r";

// Prompts without a plain "Password:" still keep what is typed at them out of the log.
TEST_F(CapturedInput, SecretsTypedAtToolPromptsStayOutOfTheLog) {
  ASSERT_EQ(create("q", "bash").json, "true");
  ASSERT_TRUE(events_.wait_output("q", "\x1b]133;B\x07"));
  const char* prompts[] = {"Enter PIN> ", "Enter pass phrase for server.key:", "PIN? ", "go> " /* no secret named: only the echo setting tells */};
  for (std::size_t i = 0; i < std::size(prompts); ++i) {
    write("q", "read -s -p '" + std::string(prompts[i]) + "' v; echo; echo got" + std::to_string(i) + "-${#v}\r");
    ASSERT_TRUE(events_.wait_output("q", kRunning + prompts[i]));
    for (const char* key : {"s", "3", "c", "r", "e", "t", "\r"}) write("q", key);
    ASSERT_TRUE(events_.wait_output("q", "got" + std::to_string(i) + "-6"));
  }
  write("q", "echo visible\r");
  ASSERT_TRUE(events_.wait_output("q", "\rvisible\r\n"));
  ASSERT_EQ(call("terminal_destroy", Json{{"tabId", "q"}}).json, "true");
  const auto logs = Json::parse(call("session_log_list", Json::object()).json);
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = testing::read_text(logs[0].at("path").get<std::string>());
  EXPECT_NE(log.find("echo visible"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST_F(CapturedInput, PasswordPromptInputAndAutoResponsesStayOutOfLogAndRecording) {
  ASSERT_EQ(call("session_rec_set_settings", Json{{"settings", {{"enabled", true}, {"auto", true}}}}).json, "null");
  Json rules = Json::array({{{"id", "r"}, {"pattern", "Name?"}, {"response", "auto-answer"}}});
  ASSERT_EQ(call("expect_set_rules", Json{{"tabId", "p"}, {"rules", rules}}).json, "null");
  ASSERT_EQ(create("p", "bash").json, "true");
  ASSERT_TRUE(events_.wait_output("p", "\x1b]133;B\x07"));
  write("p", "read -s -p 'Password: ' pw; echo; echo len=${#pw}\r");
  ASSERT_TRUE(events_.wait_output("p", kRunning + "Password: "));
  for (const char* key : {"h", "u", "n", "t", "e", "r", "2", "\r"}) write("p", key);
  ASSERT_TRUE(events_.wait_output("p", "len=7"));
  write("p", "read -p 'Name? ' n; echo hi-$n\r");
  // The rule may already match the echo of the line; the answer goes to read
  // once its prompt shows, not to the line editor still in raw mode.
  ASSERT_TRUE(events_.wait_output("p", kRunning + "Name? "));
  ASSERT_TRUE(events_.wait_event("p", "expect:match"));
  write("p", "auto-answer\r");
  ASSERT_TRUE(events_.wait_output("p", "hi-auto-answer"));
  write("p", "echo visible\r");
  ASSERT_TRUE(events_.wait_output("p", "\rvisible\r\n")) << Json(events_.output("p")).dump();
  const Json path = Json::parse(call("session_rec_path", Json{{"tabId", "p"}}).json);
  ASSERT_EQ(call("terminal_destroy", Json{{"tabId", "p"}}).json, "true");

  const auto logs = Json::parse(call("session_log_list", Json::object()).json);
  ASSERT_EQ(logs.size(), 1u);
  const std::string log = testing::read_text(logs[0].at("path").get<std::string>());
  const std::string cast = testing::read_text(path.get<std::string>());
  for (const std::string* text : {&log, &cast}) {
    EXPECT_NE(text->find("echo visible"), std::string::npos) << *text;
    EXPECT_EQ(text->find("\"i\",\"h\""), std::string::npos);
    EXPECT_EQ(text->find("$ h\n"), std::string::npos);
    EXPECT_EQ(text->find("\"i\",\"auto-answer"), std::string::npos);
    EXPECT_EQ(text->find("$ auto-answer"), std::string::npos);
  }
}

}  // namespace
}  // namespace corvix

namespace corvix {
namespace {

TEST_F(CapturedInput, SettingsCommandsApplyNormalisedAndStoreAsSent) {
  const Json sent{{"enabled", true}, {"dir", ""}, {"mode", " ERRORS"}, {"maxFileMb", 0}, {"redact", false}};
  ASSERT_EQ(call("session_log_set_settings", Json{{"settings", sent}}).json, "null");
  EXPECT_EQ(Json::parse(call("session_log_get_settings", Json::object()).json),
            (Json{{"enabled", true}, {"dir", ""}, {"mode", "errors"}, {"maxFileMb", 1}, {"redact", false}}));
  const Json stored = Json::parse(call("store_get", Json::object()).json);
  EXPECT_EQ(stored.at("sessionLog"), sent);

  ASSERT_EQ(call("session_rec_set_settings", Json{{"settings", {{"enabled", false}}}}).json, "null");
  EXPECT_EQ(Json::parse(call("session_rec_get_settings", Json::object()).json),
            (Json{{"enabled", false}, {"auto", false}, {"dir", ""}, {"maxFileMb", 50}}));
  EXPECT_EQ(Json::parse(call("store_get", Json::object()).json).at("recording").at("enabled"), false);
  EXPECT_EQ(Json::parse(call("session_rec_start", Json{{"tabId", "none"}}).json), (Json{{"started", false}, {"reason", "disabled"}}));
  EXPECT_EQ(call("session_rec_stop", Json{{"tabId", "none"}}).json, "\"\"");
  EXPECT_EQ(call("session_rec_status", Json{{"tabId", "none"}}).json, "\"off\"");
  EXPECT_EQ(call("session_rec_elapsed", Json{{"tabId", "none"}}).json, "0.0");
  EXPECT_EQ(call("session_rec_set_paused", Json{{"tabId", "none"}, {"paused", true}}).json, "false");
}

}  // namespace
}  // namespace corvix
