// The session token, the remembered login and the sync PIN file.
#include <gtest/gtest.h>

#include "state/credentials.h"
#include "core/data_dir.h"
#include "account/sign_in.h"
#include "store_fixture.h"

namespace corvix {
namespace {

using testing::FakeDurableStore;
using testing::LogCapture;
using testing::TempDataHome;

class SignIn : public ::testing::Test {
 protected:
  void SetUp() override { store::use_credential_store(std::make_unique<FakeDurableStore>(durable_)); }
  void TearDown() override { store::use_credential_store(nullptr); }

  TempDataHome home_;
  std::shared_ptr<FakeDurableStore::Shared> durable_ = std::make_shared<FakeDurableStore::Shared>();
};

TEST_F(SignIn, SessionToken) {
  EXPECT_FALSE(store::auth_get_token().has_value());
  store::auth_save_token("token-1");
  EXPECT_EQ(store::auth_get_token(), std::optional<std::string>("token-1"));
  store::auth_save_token("");
  EXPECT_FALSE(store::auth_get_token().has_value());
  store::auth_save_token("token-2");
  store::auth_clear_token();
  EXPECT_FALSE(store::auth_get_token().has_value());
  store::auth_clear_token();  // no entry is no failure
}

TEST_F(SignIn, RememberedLogin) {
  ASSERT_TRUE(store::save_remembered_login("  alice  ", std::string("pw")));
  EXPECT_EQ(durable_->entries.at("login-remember"), R"({"account":"  alice  ","password":"pw"})");
  auto loaded = store::auth_remember_load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value(), (std::optional<SavedLogin>(SavedLogin{"  alice  ", std::string("pw")})));

  ASSERT_TRUE(store::save_remembered_login("bob", std::nullopt));
  EXPECT_EQ(durable_->entries.at("login-remember"), R"({"account":"bob","password":null})");

  const std::vector<std::pair<std::string, std::string>> stored = {
      {"   ", ""},
      {R"({"account":" "})", ""},
      {"{}", "解析记住的登录信息失败: missing field `account` at line 1 column 2"},
  };
  for (const auto& [value, error] : stored) {
    durable_->entries["login-remember"] = value;
    const auto result = store::auth_remember_load();
    if (error.empty()) {
      ASSERT_TRUE(result.ok()) << value;
      EXPECT_FALSE(result.value().has_value()) << value;
    } else {
      ASSERT_FALSE(result.ok()) << value;
      EXPECT_EQ(result.error(), error);
    }
  }
  ASSERT_TRUE(store::auth_remember_clear());
  EXPECT_FALSE(store::auth_remember_load().value().has_value());
}

TEST_F(SignIn, PinSettingsFile) {
  EXPECT_FALSE(store::load_pin_settings().has_value());
  PinSettings settings;
  settings.pinHash = "hash";
  settings.pinSalt = "salt";
  ASSERT_TRUE(store::save_pin_settings_file(settings));
  const auto path = store::data_dir() / "sync-pin-settings.json";
  EXPECT_EQ(testing::read_text(path), "{\n  \"pinHash\": \"hash\",\n  \"pinSalt\": \"salt\"\n}");
  EXPECT_EQ(store::load_pin_settings(), std::optional<PinSettings>(settings));

  settings.pinSalt = "";
  ASSERT_TRUE(store::save_pin_settings_file(settings));
  EXPECT_FALSE(store::load_pin_settings().has_value());

  ASSERT_TRUE(platform::write_file_atomic(path, "{\"pinHash\":1}"));
  LogCapture log;
  EXPECT_FALSE(store::load_pin_settings().has_value());
  EXPECT_TRUE(log.has_line_starting("Failed to parse PIN settings: invalid type: integer `1`, expected a string"));

  store::delete_pin_settings_file();
  EXPECT_FALSE(std::filesystem::exists(path));
  LogCapture quiet;
  store::delete_pin_settings_file();
  EXPECT_TRUE(quiet.lines().empty());
}

}  // namespace
}  // namespace corvix
