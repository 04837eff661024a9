// The host library's secret commands through the dispatcher, against a real
// Secret Service (tests/peers/with-secret-service.sh).
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "state/app_state.h"
#include "command_tables/all_commands.h"
#include "bridge/dispatcher.h"
#include "state/credentials.h"
#include "store_fixture.h"

namespace corvix {
namespace {

using bridge::Answer;
using bridge::Call;
using bridge::Outcome;

class HostLibrarySecrets : public ::testing::Test {
 protected:
  Answer call(const std::string& command, Json payload) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    dispatcher_.dispatch(Call{command, std::move(payload), {}, [promise](Answer a) { promise->set_value(std::move(a)); }});
    EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << command;
    return future.get();
  }
  Answer set(const std::string& id, const std::string& secret, const std::string& value) {
    return call("host_library_secret_set", Json{{"entryId", id}, {"secret", secret}, {"value", value}});
  }
  Answer get(const std::string& id, const std::string& secret) {
    return call("host_library_secret_get", Json{{"entryId", id}, {"secret", secret}});
  }

  testing::TempDataHome home_;
  App app_;
  bridge::Dispatcher dispatcher_{app_, all_commands()};
};

constexpr const char* kId = "host-mj3k2x1a-0a9zq7";

TEST_F(HostLibrarySecrets, SetGetAndDeleteOneEntryPerSecret) {
  testing::LogCapture log;
  EXPECT_EQ(set(kId, "password", "pä ss \"1\"").json, "null");
  EXPECT_EQ(set(kId, "passphrase", "phrase").json, "null");
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();  // the Secret Service answered

  EXPECT_EQ(get(kId, "password").json, R"("pä ss \"1\"")");
  EXPECT_EQ(get(kId, "passphrase").json, R"("phrase")");
  EXPECT_EQ(store::credential_read(std::string("host-library-password:") + kId), "pä ss \"1\"");
  EXPECT_EQ(get("host-mj3k2x1a-000000", "password").json, "null");  // another entry holds nothing

  EXPECT_EQ(set(kId, "password", "").json, "null");  // an empty value removes only that secret
  EXPECT_EQ(get(kId, "password").json, "null");
  EXPECT_EQ(get(kId, "passphrase").json, R"("phrase")");

  EXPECT_EQ(call("host_library_secret_delete", Json{{"entryId", kId}}).json, "null");
  EXPECT_EQ(get(kId, "passphrase").json, "null");
  EXPECT_EQ(call("host_library_secret_delete", Json{{"entryId", kId}}).json, "null");  // already gone
}

TEST_F(HostLibrarySecrets, RefusesIdsAndSecretsOutsideTheirForms) {
  for (const char* id : {"", "host-", "host-abc-12345", "host-abc-1234567", "tab-abc-123456", "host-ABC-123456",
                         "host-abc_123456", "host--123456", "host-abc-12345:", "host-a/b-123456"}) {
    const Answer refused = set(id, "password", "x");
    EXPECT_EQ(refused.outcome, Outcome::failed) << id;
    EXPECT_EQ(refused.json, R"("invalid host library entry id")") << id;
    EXPECT_EQ(get(id, "password").json, R"("invalid host library entry id")") << id;
    EXPECT_EQ(call("host_library_secret_delete", Json{{"entryId", id}}).outcome, Outcome::failed) << id;
  }
  EXPECT_EQ(set(kId, "token", "x").json, R"("unknown host library secret `token`")");
  EXPECT_EQ(call("host_library_secret_set", Json{{"entryId", kId}, {"secret", "password"}}).outcome,
            Outcome::bad_arguments);
}

}  // namespace
}  // namespace corvix
