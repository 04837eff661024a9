// What the devices tests share: the loopback service with its devices
// stand-in, a private data directory, a credential store that keeps what it
// is given, the devices commands on a dispatcher, and the stand-in's controls.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "account/sign_in.h"
#include "answered_call.h"
#include "bridge/dispatcher.h"
#include "bridge/registry.h"
#include "core/app.h"
#include "devices/commands.h"
#include "net/http/client.h"
#include "platform/credential_store.h"
#include "service_fixture.h"
#include "state/credentials.h"
#include "store_fixture.h"

namespace corvix::devices {

using Json = nlohmann::json;

class DevicesService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ready()) << "the loopback service did not start";
    store::use_credential_store(platform::memory_credential_store());
  }
  void TearDown() override { store::use_credential_store(nullptr); }

  // A control route of the stand-in.
  Json control(const std::string& path, const Json& body = Json::object()) {
    http::Request request;
    request.method = path == "/devices-control/state" ? "GET" : "POST";
    request.url = service_.origin() + path;
    if (request.method == "POST") request.body = body.dump();
    const auto outcome = http::perform(request);
    const auto* response = std::get_if<http::Response>(&outcome);
    EXPECT_TRUE(response) << path;
    return response ? Json::parse(response->body) : Json();
  }
  Json state() { return control("/devices-control/state"); }

  // A fresh session of the account.
  std::string sign_in() {
    http::Request request;
    request.method = "POST";
    request.url = service_.origin() + "/api/sso/v1/login/password";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = "client_id=qx_7TmRwPa3Lz8NvEy5KdUo2S&account=ada&password=pw-7Qx%21";
    const auto outcome = http::perform(request);
    const auto* response = std::get_if<http::Response>(&outcome);
    return response ? Json::parse(response->body).at("session_id").get<std::string>() : std::string();
  }

  bridge::Answer call(const std::string& command, Json payload) {
    return testing::answered_call(dispatcher_, command, std::move(payload), std::chrono::seconds(40));
  }
  Json ok(const std::string& command, Json payload = Json::object()) {
    const auto answer = call(command, std::move(payload));
    EXPECT_EQ(answer.outcome, bridge::Outcome::ok) << command << ": " << answer.json;
    return answer.outcome == bridge::Outcome::ok ? Json::parse(answer.json) : Json();
  }
  std::string failed(const std::string& command, Json payload = Json::object()) {
    const auto answer = call(command, std::move(payload));
    EXPECT_NE(answer.outcome, bridge::Outcome::ok) << command << ": " << answer.json;
    return Json::parse(answer.json).get<std::string>();
  }

  testing::TempDataHome data_;
  testing::ServiceFixture service_;
  App app_;
  const bridge::CommandTable* tables_[1] = {&devices::commands()};
  bridge::CommandRegistry registry_{tables_};
  bridge::Dispatcher dispatcher_{app_, registry_};
};

}  // namespace corvix::devices
