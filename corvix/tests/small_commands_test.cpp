// The prompt-integration switch, the remembered login command and the local
// name of a remote file opened for editing.
#include <gtest/gtest.h>

#include <future>

#include "command_tables/all_commands.h"
#include "bridge/dispatcher.h"
#include "platform/files.h"
#include "transfer/common/remote_edit_name.h"
#include "terminal/shell_launch/shell_integration.h"
#include "state/credentials.h"
#include "core/data_dir.h"
#include "account/sign_in.h"
#include "store_fixture.h"

namespace corvix {
namespace {

TEST(ShellIntegration, FlagFile) {
  testing::TempDataHome home;
  EXPECT_TRUE(shell_integration_enabled());  // no file
  ASSERT_TRUE(set_shell_integration(false));
  EXPECT_FALSE(shell_integration_enabled());
  EXPECT_EQ(testing::read_text(store::data_dir() / "shell-integration.flag"), "0");
  const std::vector<std::pair<const char*, bool>> contents = {{"0\n", false}, {" 0 ", false}, {"off", true}, {"1", true}, {"", true}};
  for (const auto& [content, enabled] : contents) {
    ASSERT_TRUE(platform::write_file_atomic(store::data_dir() / "shell-integration.flag", content));
    EXPECT_EQ(shell_integration_enabled(), enabled) << content;
  }
}

TEST(RemoteEditFileName, Cases) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report:v2?.txt", "report_v2_.txt"},
      {"a<b>c|d*e\"f\\g/h", "a_b_c_d_e_f_g_h"},
      {"tab\tname\x01", "tab_name_"},
      {"esc\x1b[0m\x7f", "esc_[0m_"},
      {"...", "remote-file"},
      {"", "remote-file"},
      {"   ", "remote-file"},
      {" . notes.md . ", "notes.md"},
      {std::string(200, 'x'), std::string(120, 'x')},
      {std::string(130, 'x') + "桌面", std::string(120, 'x')},
      {"桌面文件.txt", "桌面文件.txt"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(transfer::remote_edit_file_name(given), expected) << given;
  std::string wide;
  for (int i = 0; i < 130; ++i) wide += "桌";
  EXPECT_EQ(transfer::remote_edit_file_name(wide).size(), 120u * 3);  // characters, not bytes
}

TEST(AuthRememberSave, RefusesABlankAccountAndKeepsSpaces) {
  testing::TempDataHome home;
  auto durable = std::make_shared<testing::FakeDurableStore::Shared>();
  store::use_credential_store(std::make_unique<testing::FakeDurableStore>(durable));
  App app;
  bridge::Dispatcher dispatcher(app, all_commands());
  auto call = [&](const char* payload) {
    std::promise<bridge::Answer> answer;
    dispatcher.dispatch({"auth_remember_save", Json::parse(payload), {}, [&](bridge::Answer a) { answer.set_value(a); }});
    return answer.get_future().get();
  };
  EXPECT_EQ(call(R"({"account":"   ","password":"pw"})").json, "\"账号为空，不保存\"");
  EXPECT_TRUE(durable->entries.empty());
  EXPECT_EQ(call(R"({"account":" alice "})").json, "null");
  EXPECT_EQ(durable->entries.at("login-remember"), R"({"account":" alice ","password":null})");
  store::use_credential_store(nullptr);
}

}  // namespace
}  // namespace corvix
