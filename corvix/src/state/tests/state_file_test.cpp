// The state file with its secrets: where it lives, what a save writes and a
// load gives back, what happens to an unreadable file, and the credential-store
// entries of every kind of tab.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "state/credentials.h"
#include "core/data_dir.h"
#include "state/state_file.h"
#include "state/tab_secrets.h"
#include "child_process.h"
#include "scoped_env.h"
#include "store_fixture.h"

namespace corvix {
namespace {

using testing::FakeDurableStore;
using testing::LogCapture;
using testing::read_text;
using testing::tab_named;
using testing::TempDataHome;

std::vector<std::filesystem::path> set_aside_files() {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(store::data_dir()))
    if (entry.path().filename().string().rfind("corvix-state.json.bad-", 0) == 0) out.push_back(entry.path());
  return out;
}

class StateFile : public ::testing::Test {
 protected:
  void SetUp() override {
    store::use_credential_store(std::make_unique<FakeDurableStore>(durable_));
  }
  void TearDown() override { store::use_credential_store(nullptr); }

  std::map<std::string, std::string> entries() {
    std::lock_guard lock(durable_->mutex);
    return durable_->entries;
  }
  void put_entry(const std::string& name, const std::string& value) {
    std::lock_guard lock(durable_->mutex);
    durable_->entries[name] = value;
  }

  TempDataHome home_;
  std::shared_ptr<FakeDurableStore::Shared> durable_ = std::make_shared<FakeDurableStore::Shared>();
};

TEST_F(StateFile, LivesInAPrivateDataDirectory) {
  EXPECT_EQ(store::data_dir(), home_.root() / "com.zembrik.corvix");
  EXPECT_EQ(store::load_state(), default_app_state());
  EXPECT_FALSE(std::filesystem::exists(store::state_file_path()));  // a load creates no file

  ASSERT_TRUE(store::save_state(default_app_state()));
  struct stat dir {};
  struct stat file {};
  ASSERT_EQ(::stat(store::data_dir().c_str(), &dir), 0);
  ASSERT_EQ(::stat(store::state_file_path().c_str(), &file), 0);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  const std::string text = read_text(store::state_file_path());
  EXPECT_EQ(text.rfind("{\n  \"tabs\": [],\n", 0), 0u);
  EXPECT_NE(text.back(), '\n');
}

TEST_F(StateFile, FallsBackToTheWorkingDirectory) {
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  const auto saved_cwd = std::filesystem::current_path();
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  std::filesystem::current_path(home_.root());
  LogCapture log;
  EXPECT_EQ(store::data_dir(), std::filesystem::path(".") / "com.zembrik.corvix");
  EXPECT_TRUE(std::filesystem::is_directory(home_.root() / "com.zembrik.corvix"));
  EXPECT_TRUE(log.has_line_starting("data_dir unavailable; falling back to current directory"));
  std::filesystem::current_path(saved_cwd);
  if (home) ::setenv("HOME", saved_home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", home_.root().c_str(), 1);
}

TEST_F(StateFile, SaveAndLoadGiveTheWorkspaceBack) {
  AppState state;
  state.tabs = {tab_named("tab-1", ShellType::bash), tab_named("tab-2", ShellType::ssh)};
  state.closedTabs = {tab_named("tab-0", ShellType::zsh)};
  state.groups = {{"group-1", "Servers", true}};
  state.activeTabId = "tab-2";
  state.language = "zh-CN";
  state.theme = Theme::ocean;
  state.connectedSessions = {"tab-2"};
  ASSERT_TRUE(store::save_state(state));

  AppState expected = state;
  expected.cmdAliasSettings = merge_default_aliases(state.cmdAliasSettings);
  EXPECT_EQ(store::load_state(), expected);
}

TEST_F(StateFile, UnreadableFilesAreSetAsideNotOverwritten) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"cut short", R"({"tabs":[{"id":"tab-1","name":"bash","shellT)"},
      {"unknown theme from a newer version", R"({"theme":"sepia"})"},
      {"a repeated member", R"({"language":"en","language":"de"})"},
  };
  for (const auto& [what, content] : cases) {
    std::filesystem::remove_all(store::data_dir());
    ASSERT_TRUE(platform::write_file_atomic(store::state_file_path(), content)) << what;
    LogCapture log;
    EXPECT_EQ(store::load_state(), default_app_state()) << what;
    EXPECT_TRUE(log.has_line_starting("Failed to parse state file; using defaults: ")) << what;
    EXPECT_FALSE(std::filesystem::exists(store::state_file_path())) << what;
    const auto aside = set_aside_files();
    ASSERT_EQ(aside.size(), 1u) << what;
    EXPECT_EQ(read_text(aside[0]), content) << what;
  }
  LogCapture log;
  ASSERT_TRUE(platform::write_file_atomic(store::state_file_path(), "\xEF\xBB\xBF{}"));
  store::load_state();
  EXPECT_TRUE(log.has_line_starting("Failed to parse state file; using defaults: expected value at line 1 column 1"));
}

TEST_F(StateFile, WriteFailureIsReported) {
  ::setenv("XDG_DATA_HOME", "/proc", 1);  // not writable, not even for root
  LogCapture log;
  const Status saved = store::save_state(default_app_state());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("Failed to write state file ", 0), 0u);
  EXPECT_TRUE(log.has_line_starting("Failed to write state file "));
  ::setenv("XDG_DATA_HOME", home_.root().c_str(), 1);
}

TEST_F(StateFile, ConcurrentLoadChangeSaveLosesNoUpdate) {
  ASSERT_TRUE(store::save_state(default_app_state()));
  auto add_groups = [](const char* prefix) {
    for (int i = 0; i < 25; ++i) {
      const Status done = store::update_state([&](AppState& state) {
        state.groups.push_back({prefix + std::to_string(i), "g", false});
        return true;
      });
      ASSERT_TRUE(done.ok()) << done.error();
    }
  };
  std::thread a(add_groups, "a");
  std::thread b(add_groups, "b");
  a.join();
  b.join();
  EXPECT_EQ(store::load_state().groups.size(), 50u);
}

// Started by TwoProcessesUpdatingTogetherLoseNothing as the second process.
TEST(StateFileWorker, AddsGroups) {
  const char* prefix = std::getenv("CORVIX_STATE_WORKER");
  if (!prefix) GTEST_SKIP() << "runs only as the second process of a test";
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(store::update_state([&](AppState& state) {
      state.groups.push_back({prefix + std::to_string(i), "g", false});
      return true;
    }));
}

TEST_F(StateFile, TwoProcessesUpdatingTogetherLoseNothing) {
  ASSERT_TRUE(store::save_state(default_app_state()));
  testing::ScopedEnv worker("CORVIX_STATE_WORKER", "b");
  testing::ChildProcess child("/proc/self/exe", {"--gtest_filter=StateFileWorker.AddsGroups"});
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(store::update_state([&](AppState& state) {
      state.groups.push_back({"a" + std::to_string(i), "g", false});
      return true;
    }));
  ASSERT_EQ(child.wait_exit(std::chrono::seconds(30)), 0);
  EXPECT_EQ(store::load_state().groups.size(), 100u);
}

// One entry per secret and tab id: no save may clear or overwrite a secret that
// another tab with the same id keeps.
TEST_F(StateFile, TabsSharingAnIdNeverLoseEachOthersSecrets) {
  AppState state;
  state.tabs = {tab_named("x", ShellType::ssh)};
  state.tabs[0].sshPassword = "pw-of-ssh-x";
  state.closedTabs = {tab_named("x", ShellType::bash)};
  ASSERT_TRUE(store::save_state(state));
  EXPECT_EQ(entries().at("ssh-password:x"), "pw-of-ssh-x");

  state.closedTabs = {tab_named("x", ShellType::ssh)};
  state.closedTabs[0].sshPassword = "another-pw";
  const std::string before = read_text(store::state_file_path());
  const Status refused = store::save_state(state);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the tab id `x` is used by more than one tab with its own secrets");
  EXPECT_EQ(entries().at("ssh-password:x"), "pw-of-ssh-x");
  EXPECT_EQ(read_text(store::state_file_path()), before);

  state.closedTabs[0].sshPassword = "pw-of-ssh-x";  // the same secret twice is one entry
  EXPECT_TRUE(store::save_state(state));
}

// A save that cannot write the file leaves the credential store as it was.
TEST_F(StateFile, AFailedWriteChangesNoSecret) {
  put_entry("ssh-password:s", "stored");
  AppState state;
  state.tabs = {tab_named("s", ShellType::bash)};  // would clear the ssh entry
  std::filesystem::create_directories(store::state_file_path() / "blocked");
  ASSERT_FALSE(store::save_state(state));
  EXPECT_EQ(entries().at("ssh-password:s"), "stored");
}

TEST_F(StateFile, SecretsGoToTheStoreByShellType) {
  put_entry("ssh-password:ftp-1", "untouched");
  AppState state;
  TabConfig ssh = tab_named("ssh-1", ShellType::ssh);
  ssh.sshPassword = "ssh secret";
  TabConfig cmd = tab_named("cmd-1", ShellType::cmd);
  cmd.sshPassword = "cmd secret";
  cmd.rdpPassword = "cmd secret 2";
  TabConfig rdp = tab_named("rdp-1", ShellType::rdp);
  rdp.rdpPassword = "rdp secret";
  rdp.sshPassword = "stray ssh secret";
  TabConfig ftp = tab_named("ftp-1", ShellType::ftp);
  ftp.ftpPassword = "ftp secret";
  ftp.sshPassword = "stray secret";
  TabConfig desk = tab_named("desk-1", ShellType::desk);
  desk.deskToken = "desk ticket";
  TabConfig closed = tab_named("ssh-0", ShellType::ssh);
  closed.sshPassphrase = "closed passphrase";
  state.tabs = {ssh, cmd, rdp, ftp, desk};
  state.closedTabs = {closed};
  for (const auto& secret : store::kTabSecrets) put_entry(std::string(secret.prefix) + "cmd-1", "old");
  put_entry("ssh-password:rdp-1", "old");

  ASSERT_TRUE(store::save_state(state));
  EXPECT_EQ(state.tabs[0].sshPassword, std::optional<std::string>("ssh secret"));  // the caller's record keeps them

  const std::map<std::string, std::string> expected = {
      {"ssh-password:ssh-1", "ssh secret"}, {"rdp-password:rdp-1", "rdp secret"},
      {"ftp-password:ftp-1", "ftp secret"}, {"ssh-passphrase:ssh-0", "closed passphrase"},
      {"ssh-password:ftp-1", "untouched"},
  };  // the desk ticket is kept for the session only
  EXPECT_EQ(entries(), expected);
  const std::string file = read_text(store::state_file_path());
  for (const char* word : {"secret", "ticket", "passphrase", "sshPassword", "rdpPassword", "deskToken"})
    EXPECT_EQ(file.find(word), std::string::npos) << word;

  const AppState loaded = store::load_state();
  EXPECT_EQ(loaded.tabs[0].sshPassword, std::optional<std::string>("ssh secret"));
  EXPECT_FALSE(loaded.tabs[1].sshPassword.has_value());
  EXPECT_EQ(loaded.tabs[2].rdpPassword, std::optional<std::string>("rdp secret"));
  EXPECT_FALSE(loaded.tabs[2].sshPassword.has_value());
  EXPECT_EQ(loaded.tabs[3].ftpPassword, std::optional<std::string>("ftp secret"));
  EXPECT_EQ(loaded.tabs[4].deskToken, std::optional<std::string>("desk ticket"));
  EXPECT_EQ(loaded.closedTabs[0].sshPassphrase, std::optional<std::string>("closed passphrase"));
}

TEST_F(StateFile, AbsentEmptyAndNonEmptySecrets) {
  AppState state;
  state.tabs = {tab_named("ssh-1", ShellType::ssh)};
  state.tabs[0].sshPassword = "pw";
  ASSERT_TRUE(store::save_state(state));

  state.tabs[0].sshPassword.reset();  // absent: the entry stays
  ASSERT_TRUE(store::save_state(state));
  EXPECT_EQ(store::load_state().tabs[0].sshPassword, std::optional<std::string>("pw"));

  state.tabs[0].sshPassword = "";  // empty: the entry goes
  ASSERT_TRUE(store::save_state(state));
  EXPECT_TRUE(entries().empty());
  EXPECT_FALSE(store::load_state().tabs[0].sshPassword.has_value());
}

TEST_F(StateFile, SecretsLeftInAnOldFileMoveIntoTheStore) {
  const std::string old_file =
      R"({"tabs":[{"id":"ssh-1","name":"s","shellType":"ssh","sshPassword":"legacy"},)"
      R"({"id":"ftp-1","name":"f","shellType":"ftp","ftpPassword":"legacy ftp"},)"
      R"({"id":"desk-old","name":"d","shellType":"desk","deskToken":"legacy ticket"}]})";
  ASSERT_TRUE(platform::write_file_atomic(store::state_file_path(), old_file));
  const AppState loaded = store::load_state();
  EXPECT_EQ(loaded.tabs[0].sshPassword, std::optional<std::string>("legacy"));
  EXPECT_EQ(loaded.tabs[1].ftpPassword, std::optional<std::string>("legacy ftp"));
  EXPECT_EQ(entries().at("ssh-password:ssh-1"), "legacy");
  EXPECT_EQ(entries().at("ftp-password:ftp-1"), "legacy ftp");
  EXPECT_EQ(loaded.tabs[2].deskToken, std::optional<std::string>("legacy ticket"));
  EXPECT_FALSE(entries().contains("desk-token:desk-old"));
  EXPECT_EQ(read_text(store::state_file_path()).find("legacy"), std::string::npos);
}

TEST_F(StateFile, RefusedSecretsStayInMemoryNeverInTheFile) {
  for (const bool corrupt : {false, true}) {
    durable_->refuse_writes = !corrupt;
    durable_->corrupt_reads = corrupt;
    LogCapture log;
    AppState state;
    state.tabs = {tab_named("ssh-1", ShellType::ssh)};
    state.tabs[0].sshPassword = "kept in memory";
    const Status saved = store::save_state(state);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "credential store unavailable");
    EXPECT_TRUE(log.has_line_starting(corrupt ? "Credential read-back mismatch for ssh-password:ssh-1 (stored 15 bytes, expected 14 bytes)"
                                              : "Failed to save credential to keyring ssh-password:ssh-1: refused by the test"));
    EXPECT_EQ(read_text(store::state_file_path()).find("kept in memory"), std::string::npos);
    EXPECT_EQ(store::load_state().tabs[0].sshPassword, std::optional<std::string>("kept in memory"));
  }
}

// A desk ticket admits one session: it is kept in memory, never in the durable
// store or the file, and a store that refuses or is missing does not fail the
// save for it. A password beside it still does.
TEST_F(StateFile, DeskTicketsAreKeptForTheSessionOnly) {
  enum class Durable { accepting, refusing, missing };
  struct Case {
    Durable durable;
    bool with_password;
    const char* answer;  // empty: the save succeeds
  };
  const Case cases[] = {
      {Durable::accepting, false, ""},
      {Durable::refusing, false, ""},
      {Durable::missing, false, ""},
      {Durable::refusing, true, "credential store unavailable"},
      {Durable::missing, true, "credential store unavailable"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(run);
    const std::string desk_id = "desk-session-" + std::to_string(run++);
    durable_->refuse_writes = c.durable == Durable::refusing;
    if (c.durable == Durable::missing) store::use_credential_store(nullptr);
    AppState state;
    state.tabs = {tab_named(desk_id.c_str(), ShellType::desk), tab_named("ssh-beside", ShellType::ssh)};
    state.tabs[0].deskToken = "one-time ticket";
    if (c.with_password) state.tabs[1].sshPassword = "pw";
    LogCapture log;
    const Status saved = store::save_state(state);
    EXPECT_EQ(saved.ok() ? std::string() : saved.error(), c.answer);
    if (!c.with_password) {
      EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    }
    EXPECT_FALSE(entries().contains("desk-token:" + desk_id));
    EXPECT_EQ(read_text(store::state_file_path()).find("one-time ticket"), std::string::npos);
    EXPECT_EQ(store::load_state().tabs[0].deskToken, std::optional<std::string>("one-time ticket"));

    state.tabs[0].deskToken = "";  // empty: the kept ticket goes
    store::save_state(state);
    EXPECT_FALSE(store::load_state().tabs[0].deskToken.has_value());
    store::use_credential_store(std::make_unique<FakeDurableStore>(durable_));
  }
}

TEST_F(StateFile, NoSecretServiceKeepsSecretsForTheSession) {
  store::use_credential_store(nullptr);
  AppState state;
  state.tabs = {tab_named("ftp-1", ShellType::ftps)};
  state.tabs[0].ftpPassword = "session only";
  EXPECT_EQ(store::save_state(state).error(), "credential store unavailable");
  const std::string file = read_text(store::state_file_path());
  EXPECT_EQ(file, app_state_to_json_pretty([] {
              AppState written;
              written.tabs = {tab_named("ftp-1", ShellType::ftps)};
              written.cmdAliasSettings = merge_default_aliases({});
              return written;
            }()));
  EXPECT_EQ(store::load_state().tabs[0].ftpPassword, std::optional<std::string>("session only"));
}

}  // namespace
}  // namespace corvix
