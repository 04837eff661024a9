// The persisted state against a real Secret Service (run inside a private
// session bus with an unlocked keyring: tests/peers/with-secret-service.sh).
#include <gtest/gtest.h>

#include <cstdio>

#include "state/credentials.h"
#include "state/state_file.h"
#include "store_fixture.h"

namespace corvix {
namespace {

using testing::LogCapture;
using testing::read_text;
using testing::TempDataHome;

// What other clients of the Secret Service see under our schema.
std::string secret_tool_lookup(const std::string& name) {
  const std::string command = "secret-tool lookup service com.zembrik.corvix name '" + name + "' 2>/dev/null";
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

TEST(SecretServiceStore, EntriesAreSavedReadBackAndDeleted) {
  LogCapture log;
  ASSERT_TRUE(store::credential_save("session-test", "välue \"1\""));
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();  // the Secret Service answered
  EXPECT_EQ(store::credential_read("session-test"), std::optional<std::string>("välue \"1\""));
  EXPECT_EQ(secret_tool_lookup("session-test"), "välue \"1\"");
  ASSERT_TRUE(store::credential_save("session-test", ""));  // an empty value deletes
  EXPECT_FALSE(store::credential_read("session-test").has_value());
  EXPECT_TRUE(store::credential_delete("session-test"));  // already gone
}

TEST(SecretServiceStore, WorkspaceSecretsRoundTrip) {
  TempDataHome home;
  AppState state;
  const std::vector<std::pair<ShellType, std::optional<std::string> TabConfig::*>> kinds = {
      {ShellType::ssh, &TabConfig::sshPassword}, {ShellType::ssh, &TabConfig::sshPassphrase},
      {ShellType::ftps, &TabConfig::ftpPassword}, {ShellType::rdp, &TabConfig::rdpPassword},
      {ShellType::desk, &TabConfig::deskToken}};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    TabConfig tab;
    tab.id = "tab-" + std::to_string(i);
    tab.name = tab.id;
    tab.shellType = kinds[i].first;
    tab.*kinds[i].second = "secret " + std::to_string(i);
    (i % 2 ? state.closedTabs : state.tabs).push_back(tab);
  }
  ASSERT_TRUE(store::save_state(state));
  EXPECT_EQ(read_text(store::state_file_path()).find("secret "), std::string::npos);
  EXPECT_EQ(secret_tool_lookup("ssh-password:tab-0"), "secret 0");
  EXPECT_EQ(secret_tool_lookup("desk-token:tab-4"), "");  // a desk ticket stays in memory

  const AppState loaded = store::load_state();
  AppState expected = state;
  expected.cmdAliasSettings = merge_default_aliases(state.cmdAliasSettings);
  EXPECT_EQ(loaded, expected);

  for (auto* tabs : {&state.tabs, &state.closedTabs})
    for (TabConfig& tab : *tabs) tab.shellType = ShellType::bash;  // a local shell clears every entry
  ASSERT_TRUE(store::save_state(state));
  EXPECT_EQ(secret_tool_lookup("ssh-password:tab-0"), "");
  EXPECT_EQ(secret_tool_lookup("rdp-password:tab-3"), "");
}

}  // namespace
}  // namespace corvix
