// Configuration export and import, the diagnostic report file and the hosts of
// ~/.ssh/config.
#include <gtest/gtest.h>

#include <fstream>

#include "system/config_transfer.h"
#include "scoped_env.h"
#include "ssh/config/ssh_config.h"
#include "state/credentials.h"
#include "state/state_file.h"
#include "store_fixture.h"

namespace corvix {
namespace {

namespace fs = std::filesystem;
using testing::FakeDurableStore;
using testing::read_text;
using testing::tab_named;
using testing::ScopedEnv;
using testing::TempFolder;

void write_bytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class ConfigTransfer : public ::testing::Test {
 protected:
  void SetUp() override { store::use_credential_store(std::make_unique<FakeDurableStore>(durable_)); }
  void TearDown() override { store::use_credential_store(nullptr); }
  std::optional<std::string> entry(const std::string& name) {
    std::lock_guard lock(durable_->mutex);
    const auto found = durable_->entries.find(name);
    return found == durable_->entries.end() ? std::nullopt : std::optional<std::string>(found->second);
  }

  testing::TempDataHome home_;
  TempFolder folder_;
  std::shared_ptr<FakeDurableStore::Shared> durable_ = std::make_shared<FakeDurableStore::Shared>();
};

AppState workspace_with_secrets() {
  AppState state;
  TabConfig ssh = tab_named("t-ssh", ShellType::ssh);
  ssh.sshPassword = "secret-ssh-pw";
  ssh.sshPassphrase = "secret-ssh-phrase";
  TabConfig ftp = tab_named("t-ftp", ShellType::ftp);
  ftp.ftpPassword = "secret-ftp-pw";
  TabConfig rdp = tab_named("t-rdp", ShellType::rdp);
  rdp.rdpPassword = "secret-rdp-pw";
  TabConfig desk = tab_named("t-desk", ShellType::desk);
  desk.deskToken = "secret-desk-token";
  TabConfig closed = tab_named("t-closed", ShellType::ssh);
  closed.sshPassword = "secret-closed-pw";
  state.tabs = {ssh, ftp, rdp, desk};
  state.closedTabs = {closed};
  state.activeTabId = "t-ssh";
  return state;
}

TEST_F(ConfigTransfer, ExportHoldsNoSecret) {
  const fs::path path = folder_ / "new/folder/export.json";
  ASSERT_TRUE(config_export(path, workspace_with_secrets()));
  const std::string bytes = read_text(path);
  EXPECT_EQ(bytes.find("secret"), std::string::npos) << bytes;
  const Json document = Json::parse(bytes);
  EXPECT_EQ(document.at("format"), "zembrik-cloud-shell-config");
  EXPECT_EQ(document.at("version"), 1);
  EXPECT_EQ(document.at("includesSecrets"), false);
  EXPECT_GT(document.at("exportedAtUnix").get<std::int64_t>(), 1700000000);
  EXPECT_EQ(document.at("state").at("activeTabId"), "t-ssh");
  EXPECT_EQ(document.at("state").at("tabs").size(), 4u);
  // Sorted keys, two-space indentation.
  EXPECT_EQ(bytes.rfind("{\n  \"exportedAtUnix\": ", 0), 0u);
  EXPECT_LT(bytes.find("\"format\""), bytes.find("\"includesSecrets\""));
  EXPECT_LT(bytes.find("\"includesSecrets\""), bytes.find("\"state\""));
  EXPECT_LT(bytes.find("\"state\""), bytes.rfind("\"version\""));

  AppState empty;
  empty.activeTabId = "gone";
  auto text = config_export_text(empty, 5);
  ASSERT_TRUE(text);
  EXPECT_FALSE(Json::parse(text.value()).at("state").contains("activeTabId"));
  EXPECT_EQ(Json::parse(text.value()).at("exportedAtUnix"), 5);

  write_bytes(folder_ / "file", "");
  EXPECT_FALSE(config_export(folder_ / "file/sub/export.json", empty));
}

TEST_F(ConfigTransfer, ImportOfAnExportKeepsTheStoredSecrets) {
  ASSERT_TRUE(store::save_state(workspace_with_secrets()));
  ASSERT_EQ(entry("ssh-password:t-ssh"), "secret-ssh-pw");
  const fs::path path = folder_ / "export.json";
  ASSERT_TRUE(config_export(path, store::load_state()));

  auto imported = config_import(path);
  ASSERT_TRUE(imported) << imported.error();
  ASSERT_EQ(imported.value().state.tabs.size(), 4u);
  EXPECT_EQ(imported.value().state.tabs[0].sshPassword, "secret-ssh-pw");
  EXPECT_EQ(imported.value().state.tabs[2].rdpPassword, "secret-rdp-pw");
  EXPECT_EQ(read_text(store::state_file_path()).find("secret"), std::string::npos);
}

TEST_F(ConfigTransfer, ImportOfABareWorkspaceStoresItsSecrets) {
  AppState bare;
  TabConfig rdp = tab_named("t-rdp", ShellType::rdp);
  rdp.rdpPassword = "imported-rdp-pw";
  TabConfig ssh = tab_named("t-ssh", ShellType::ssh);
  ssh.sshPassword = "imported-ssh-pw";
  bare.tabs = {rdp, ssh};
  const fs::path path = folder_ / "bare.json";
  write_bytes(path, app_state_to_json_pretty(bare));

  auto imported = config_import(path);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported.value().state.tabs[0].rdpPassword, "imported-rdp-pw");
  EXPECT_EQ(imported.value().state.tabs[1].sshPassword, std::nullopt);  // an imported SSH password is dropped
  EXPECT_EQ(entry("rdp-password:t-rdp"), "imported-rdp-pw");
  EXPECT_EQ(read_text(store::state_file_path()).find("imported-"), std::string::npos);
}

// Without a credential store the import is saved all the same, and says so.
TEST_F(ConfigTransfer, AnImportSavedWithoutACredentialStoreSucceedsWithAWarning) {
  AppState bare;
  TabConfig rdp = tab_named("t-rdp", ShellType::rdp);
  rdp.rdpPassword = "imported-rdp-pw";
  bare.tabs = {rdp};
  const fs::path path = folder_ / "bare.json";
  write_bytes(path, app_state_to_json_pretty(bare));
  durable_->refuse_writes = true;

  auto imported = config_import(path);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_TRUE(imported.value().secrets_kept_in_memory);
  ASSERT_EQ(store::load_state().tabs.size(), 1u);
  EXPECT_EQ(read_text(store::state_file_path()).find("imported-"), std::string::npos);
  durable_->refuse_writes = false;
  EXPECT_FALSE(config_import(path).value().secrets_kept_in_memory);
}

TEST_F(ConfigTransfer, FailedImportsChangeNothing) {
  AppState saved;
  saved.tabs = {tab_named("keep", ShellType::bash)};
  ASSERT_TRUE(store::save_state(saved));
  const std::string before = read_text(store::state_file_path());
  write_bytes(folder_ / "no-state.json", R"({"format": "zembrik-cloud-shell-config", "version": 1})");
  write_bytes(folder_ / "broken.json", "{\"tabs\": [");
  write_bytes(folder_ / "wrong.json", R"({"tabs": 5})");
  EXPECT_EQ(config_import(folder_ / "no-state.json").error(), "Config file is missing the state field");
  EXPECT_FALSE(config_import(folder_ / "broken.json").error().empty());
  EXPECT_FALSE(config_import(folder_ / "wrong.json").error().empty());
  EXPECT_EQ(config_import(folder_ / "missing.json").error(), "No such file or directory");
  EXPECT_EQ(read_text(store::state_file_path()), before);
}

TEST(DiagnosticExport, SortedKeysAndParentsCreated) {
  TempFolder folder;
  const fs::path path = folder / "a/b/report.json";
  ASSERT_TRUE(diagnostic_export(path, Json::parse(R"({"b": 1, "a": {"d": [true], "c": null}})")));
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "{\n  \"a\": {\n    \"c\": null,\n    \"d\": [\n      true\n    ]\n  },\n  \"b\": 1\n}");
  EXPECT_EQ(diagnostic_export(folder / "r.json", Json("\xFF")).error().rfind("Failed to serialize diagnostic report: ", 0), 0u);
  write_bytes(folder / "plain", "");
  EXPECT_EQ(diagnostic_export(folder / "plain/r.json", Json()).error().rfind("Failed to create report directory: ", 0), 0u);
  EXPECT_EQ(diagnostic_export(folder.path(), Json()).error().rfind("Failed to write diagnostic report: ", 0), 0u);
}

// However a report nests (the hosts allow 127 levels), its indented text is
// bounded before anything is written.
TEST(DiagnosticExport, ReportsTooLargeWhenIndentedAreRefused) {
  TempFolder folder;
  Json wide = Json::array();
  for (int i = 0; i < 300000; ++i) wide.push_back(0);
  for (int depth = 0; depth < 120; ++depth) wide = Json::array({std::move(wide)});
  const Status refused = diagnostic_export(folder / "wide.json", wide);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to serialize diagnostic report: the report is larger than 64 MiB");
  EXPECT_FALSE(fs::exists(folder / "wide.json"));
}

TEST(SshConfigHosts, ReadsHostsFromTheHomeFolder) {
  TempFolder home;
  ScopedEnv env;
  env.set("HOME", home.path().string());
  EXPECT_EQ(ssh_config_hosts().value(), std::vector<SshConfigHost>{});  // no file
  fs::create_directories(home / ".ssh");
  write_bytes(home / ".ssh/config", "");
  EXPECT_EQ(ssh_config_hosts().value(), std::vector<SshConfigHost>{});

  write_bytes(home / ".ssh/config",
        "User before-any-host\r\n"
        "# comment\n"
        "Host a b\n"
        "  HostName\texample.com\r\n"
        "  port 70000\n"
        "  USER alice\n"
        "  IdentityFile ~/.ssh/id_a\n"
        "  ProxyJump bob@jump1:2222,carol@jump2\n"
        "  Port=22\n"
        "  Include other.conf\n"
        "Host *\n"
        "  Port +22\n"
        "  ProxyJump ,x\n"
        "  IdentityFile \"~/quoted\"\n"
        "  User first\n"
        "  User second\n");
  const std::vector<SshConfigHost> expected = {
      {"a b", "example.com", "alice", std::nullopt, (home / ".ssh/id_a").string(), "bob@jump1:2222"},
      {"*", std::nullopt, "second", 22, "\"~/quoted\"", std::nullopt},
  };
  EXPECT_EQ(ssh_config_hosts().value(), expected);
  EXPECT_EQ(ssh_config_hosts_to_json({expected[1]}),
            R"([{"host":"*","host_name":null,"user":"second","port":22,"identity_file":"\"~/quoted\"","proxy_jump":null}])");

  EXPECT_EQ(expand_home("~"), home.path().string());
  EXPECT_EQ(expand_home("~\\x"), "~\\x");
  EXPECT_EQ(expand_home("/abs"), "/abs");

  fs::remove(home / ".ssh/config");
  fs::create_directory(home / ".ssh/config");
  EXPECT_EQ(ssh_config_hosts().error(), "Failed to read " + (home / ".ssh/config").string() + ": Is a directory");
}

}  // namespace
}  // namespace corvix
