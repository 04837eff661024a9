// What the SSH tab benchmarks share: a private home, the loopback sshd, and
// the headless host with a command client and an events client, session logs
// and recordings off. A step that fails, or outlives its time limit, ends the
// benchmark with its message and status 1.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bridge/dispatcher.h"
#include "command_tables/all_commands.h"
#include "host/serve/serve_host.h"
#include "serve_client.h"
#include "loopback_sshd.h"
#include "state/credentials.h"
#include "tests/support/temp_folder.h"

namespace corvix::bench {

inline std::string user_name() {
  const char* user = std::getenv("USER");
  if (user && *user) return user;
  return "root";
}

// A temporary folder as $HOME and $XDG_DATA_HOME, removed at the end.
class BenchHome {
 public:
  BenchHome() {
    ::setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
    ::setenv("HOME", folder_.path().c_str(), 1);
    store::use_credential_store(nullptr);
  }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  zembrik::testing::TempFolder folder_;
};

class SshTabBench {
 public:
  explicit SshTabBench(std::string name) : name_(std::move(name)) {
    if (!peer_.running()) fail("sshd did not start");
    if (const auto started = host_.start(); !started) fail(started.error());
    bridge_ = std::make_unique<Bridge>(name_, host_.port(), host_.token());
    events_ = std::make_unique<Events>(name_, host_.port(), host_.token());
    bridge_->call("session_log_set_settings", R"({"settings":{"enabled":false}})");
    bridge_->call("session_rec_set_settings", R"({"settings":{"enabled":false}})");
  }
  ~SshTabBench() { host_.stop(); }

  const std::filesystem::path& home() const { return home_.path(); }
  const testing::KeyedLoopbackSshd<>& peer() const { return peer_; }
  Bridge& bridge() { return *bridge_; }
  Events& events() { return *events_; }
  [[noreturn]] void fail(const std::string& why) const { bench::fail(name_, why); }

  // A tab that signs in to the peer with its key and trusts its host key;
  // `extra` adds members to the record (",\"key\":value").
  std::string tab_config(const std::string& id, const std::string& extra = "") const {
    return R"({"id":")" + id + R"(","name":"bench","shellType":"ssh","sshHost":"127.0.0.1","sshPort":)" +
           std::to_string(peer_.server->port) + R"(,"sshUser":")" + user_name() +
           R"(","sshAuthMethod":"key","sshPrivateKeyPath":")" + peer_.key.string() +
           R"(","sshHostKeyFingerprint":")" + peer_.server->fingerprint + "\"" + extra + "}";
  }
  void create_tab(const std::string& id, const std::string& extra = "") {
    const std::string answer = bridge_->call(
        "terminal_create", R"({"tabId":")" + id + R"(","config":)" + tab_config(id, extra) + R"(,"cols":80,"rows":24})");
    if (answer != "true") fail(answer);
  }
  void destroy_tab(const std::string& id) { bridge_->call("terminal_destroy", R"({"tabId":")" + id + R"("})"); }

 private:
  std::string name_;
  BenchHome home_;
  testing::KeyedLoopbackSshd<> peer_;
  App app_;
  bridge::Dispatcher dispatcher_{app_, all_commands()};
  host::ServeHost host_{app_.events(), bridge::builtin_assets(),
                        [this](bridge::Call call) { dispatcher_.dispatch(std::move(call)); }};
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<Events> events_;
};

}  // namespace corvix::bench
