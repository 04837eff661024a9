// The loopback HTTPS stand-in for the maker's service (tests/fixtures/
// service_fixture.py), started for one test: its CA is trusted by the network
// clients, and ZEMBRIK_SERVICE_URL and ZEMBRIK_SSO_ORIGIN point at it while
// the fixture lives.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/build_path.h"
#include "test_trust_anchor.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace corvix::testing {

class ServiceFixture {
 public:
  ServiceFixture() {
    folder_ = temp_.path();
    std::filesystem::create_directories(folder_ / "api" / "account");
    std::filesystem::create_directories(folder_ / "files");
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string script = zembrik::testing::build_path(CORVIX_SERVICE_FIXTURE), dir = folder_.string();
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()), const_cast<char*>(dir.c_str()), nullptr};
    const int spawned = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (spawned != 0) {
      pid_ = -1;
      ::close(out[0]);
      return;
    }
    std::string line;
    pollfd ready{out[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (::poll(&ready, 1, 1000) <= 0) continue;
      char buffer[64];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (line.rfind("ready ", 0) != 0) return;
    port_ = std::stoi(line.substr(6));
    set_test_trust_anchor((folder_ / "ca.pem").string());
    if (const char* previous = std::getenv("ZEMBRIK_SERVICE_URL")) previous_url_ = previous;
    if (const char* previous = std::getenv("ZEMBRIK_SSO_ORIGIN")) previous_sso_ = previous;
    ::setenv("ZEMBRIK_SERVICE_URL", origin().c_str(), 1);
    ::setenv("ZEMBRIK_SSO_ORIGIN", origin().c_str(), 1);
    ::setenv("NO_PROXY", "localhost,127.0.0.1", 1);  // loopback only, whatever proxy the machine names
    ::setenv("no_proxy", "localhost,127.0.0.1", 1);
  }

  ~ServiceFixture() {
    set_test_trust_anchor({});
    if (previous_url_) {
      ::setenv("ZEMBRIK_SERVICE_URL", previous_url_->c_str(), 1);
    } else {
      ::unsetenv("ZEMBRIK_SERVICE_URL");
    }
    if (previous_sso_) {
      ::setenv("ZEMBRIK_SSO_ORIGIN", previous_sso_->c_str(), 1);
    } else {
      ::unsetenv("ZEMBRIK_SSO_ORIGIN");
    }
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
  }

  bool ready() const { return port_ > 0; }
  // https://localhost:PORT, the service host being "localhost".
  std::string origin() const { return "https://localhost:" + std::to_string(port_); }
  // The same server under a name that is not the service host.
  std::string foreign_origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& folder() const { return folder_; }

  // Serves `body` at `path` (below the fixture's folder, e.g. "api/version.json"),
  // after `delay_seconds`.
  void serve(const std::string& path, const std::string& body, int status = 200, double delay_seconds = 0) const {
    std::ofstream(folder_ / path, std::ios::binary) << body;
    std::error_code ec;
    std::filesystem::remove(folder_ / (path + ".status"), ec);
    std::filesystem::remove(folder_ / (path + ".delay"), ec);
    if (status != 200) std::ofstream(folder_ / (path + ".status")) << status;
    if (delay_seconds > 0) std::ofstream(folder_ / (path + ".delay")) << delay_seconds;
  }

  // Answers the account stand-in's `path` (e.g. "/api/sso/v1/login/sms")
  // with this instead of the protocol, after `delay_seconds`.
  void script(const std::string& path, int status, const std::string& body, const std::string& content_type = "application/json",
              double delay_seconds = 0) const {
    std::filesystem::create_directories(folder_ / "script");
    std::string name = path.substr(path.find_first_not_of('/'));
    for (char& c : name)
      if (c == '/') c = '_';
    std::ofstream(folder_ / "script" / (name + ".json"))
        << nlohmann::json{{"status", status}, {"body", body}, {"content_type", content_type}, {"delay", delay_seconds}}.dump();
  }
  void unscript() const {
    std::error_code ec;
    std::filesystem::remove_all(folder_ / "script", ec);
  }

  // The account stand-in's requests so far, oldest first: method, target,
  // headers ([name, value] in order) and body.
  std::vector<nlohmann::json> journal() const {
    std::vector<nlohmann::json> entries;
    std::ifstream in(folder_ / "journal.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) entries.push_back(nlohmann::json::parse(line));
    return entries;
  }
  void clear_journal() const {
    std::error_code ec;
    std::filesystem::remove(folder_ / "journal.jsonl", ec);
  }
  // Every session id, hand-off token and device credential it handed out.
  std::vector<std::string> secrets() const {
    std::ifstream in(folder_ / "secrets.json");
    if (!in) return {};
    return nlohmann::json::parse(in).get<std::vector<std::string>>();
  }

 private:
  zembrik::testing::TempFolder temp_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::optional<std::string> previous_url_;
  std::optional<std::string> previous_sso_;
};

}  // namespace corvix::testing
