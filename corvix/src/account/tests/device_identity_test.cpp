// The device identity file, the fingerprint, the device credential and the
// machine facts.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "account/device_identity.h"
#include "core/data_dir.h"
#include "scoped_env.h"
#include "state/credentials.h"
#include "store_fixture.h"

namespace corvix {
namespace {

namespace fs = std::filesystem;
using account::load_device_identity;
using testing::FakeDurableStore;
using testing::LogCapture;
using testing::TempDataHome;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Identity : public ::testing::Test {
 protected:
  void SetUp() override { store::use_credential_store(std::make_unique<FakeDurableStore>(durable_)); }
  void TearDown() override { store::use_credential_store(nullptr); }
  fs::path file() const { return store::data_dir() / "device-identity.json"; }
  void put(const std::string& text) const {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }

  TempDataHome home_;
  std::shared_ptr<FakeDurableStore::Shared> durable_ = std::make_shared<FakeDurableStore::Shared>();
};

TEST_F(Identity, FileIsWrittenWholePrettyPrivateAndAtomically) {
  const DeviceIdentity identity{std::string(64, 'a'), "d-1", "我的电脑", "2026-12-17T13:00:00.123+00:00", true};
  ASSERT_TRUE(account::save_device_identity(identity));
  EXPECT_EQ(read_all(file()), "{\n  \"fingerprint\": \"" + std::string(64, 'a') +
                                  "\",\n  \"deviceId\": \"d-1\",\n  \"name\": \"我的电脑\",\n"
                                  "  \"registeredAt\": \"2026-12-17T13:00:00.123+00:00\",\n  \"optOut\": true\n}");
  struct stat info{};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(load_device_identity(), identity);
  for (const auto& entry : fs::directory_iterator(file().parent_path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "no temporary file left";
}

TEST_F(Identity, ReadingRules) {
  const std::vector<std::pair<std::string, DeviceIdentity>> cases = {
      {R"({"deviceId": "d-7"})", {"", "d-7", "", "", false}},
      {R"({"deviceId": "d-7", "other": [1], "optOut": true})", {"", "d-7", "", "", true}},
      {R"({"optOut": true, "optOut": false})", {}},
      {R"({"deviceId": 7})", {}},
      {R"({"name": null})", {}},
      {"[]", {}},
      {"not json", {}},
      {"", {}},
  };
  for (const auto& [text, expected] : cases) {
    put(text);
    EXPECT_EQ(load_device_identity(), expected) << text;
  }
  fs::remove(file());
  EXPECT_EQ(load_device_identity(), DeviceIdentity{});
}

TEST_F(Identity, UpdatesFromTwoProcessesAreNeverLost) {
  ASSERT_TRUE(account::save_device_identity({}));
  constexpr int kRounds = 40;
  std::vector<pid_t> children;
  for (const char mark : {'a', 'b'}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool all = true;
      for (int i = 0; i < kRounds; ++i)
        all = account::update_device_identity([mark](DeviceIdentity& identity) { identity.name += mark; }) && all;
      ::_exit(all ? 0 : 1);
    }
    children.push_back(child);
  }
  // Meanwhile every read sees a whole file: the old identity or the new one.
  for (int i = 0; i < 200; ++i) {
    const std::string text = read_all(file());
    if (!text.empty()) {
      EXPECT_EQ(text.back(), '}');
    }
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string name = load_device_identity().name;
  EXPECT_EQ(name.size(), 2u * kRounds);
  EXPECT_EQ(std::count(name.begin(), name.end(), 'a'), kRounds);
}

TEST(FingerprintHash, LabelledSha256) {
  EXPECT_EQ(account::fingerprint_hash(""), "bdf24863dfd6ce0ccb692e9843571f4b77d29c7f8694c487c577985a9960c985");
  EXPECT_EQ(account::fingerprint_hash("abc"), "6de171b42f1f20a92bdc1793a7151e74bd310a677cec7c1a2f049adc5c8b015b");
}

// One test for the process-wide fingerprint: the cache lives as long as the
// process does.
TEST_F(Identity, FingerprintIsKeptForTheProcessEvenWhenItsSaveFails) {
  // The identity path is a folder: nothing can be written there.
  fs::create_directories(file());
  LogCapture log;
  const std::string first = account::device_fingerprint();
  ASSERT_EQ(first.size(), 64u);
  std::ifstream machine("/etc/machine-id");
  std::string machine_id;
  if (machine >> machine_id) {
    EXPECT_EQ(first, account::fingerprint_hash(machine_id));
  }
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("[devices] 指纹落盘失败: 写入设备身份失败 " + file().string() + ": ", 0), 0u) << lines[0];
  EXPECT_EQ(log.level_of(lines[0]), log::Level::error);

  // A fingerprint stored since does not replace the one this process uses.
  fs::remove(file());
  put(R"({"fingerprint": ")" + std::string(64, 'f') + R"("})");
  EXPECT_EQ(account::device_fingerprint(), first);
  EXPECT_EQ(load_device_identity().fingerprint, std::string(64, 'f'));
}

TEST_F(Identity, Credential) {
  EXPECT_FALSE(account::load_device_credential());
  ASSERT_TRUE(account::save_device_credential("cred-1"));
  EXPECT_EQ(durable_->entries.at("device-credential"), "cred-1");
  EXPECT_EQ(account::load_device_credential(), std::optional<std::string>("cred-1"));
  durable_->entries["device-credential"] = "";
  EXPECT_FALSE(account::load_device_credential());
  account::delete_device_credential();
  account::delete_device_credential();
  EXPECT_FALSE(account::load_device_credential());
  for (const auto& entry : fs::recursive_directory_iterator(home_.root()))
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_all(entry.path()).find("cred-1"), std::string::npos) << entry.path();
    }
}

TEST(MachineFacts, HostName) {
  char own[256] = {};
  ::gethostname(own, sizeof own - 1);
  struct Case {
    const char* computer;
    const char* domain;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {" pc-1 ", "dom", " pc-1 "}, {"   ", "dom", "dom"}, {"", "dom", "dom"}, {"", "", own[0] ? own : "unknown"},
  };
  for (const Case& c : cases) {
    testing::ScopedEnv env;
    env.set("COMPUTERNAME", c.computer);
    env.set("USERDOMAIN", c.domain);
    EXPECT_EQ(account::host_name(), c.expected) << "[" << c.computer << "]";
  }
  EXPECT_FALSE(account::os_version_text().empty());
  EXPECT_EQ(account::os_version_text(), account::os_version_text());
}

TEST(MachineFacts, VirtualAdaptersAndTheLanAddress) {
  for (const char* label : {"VMware Network Adapter", "Hyper-V Virtual Ethernet", "hyper-v", "tailscale0", "TAP-Windows", "vboxnet0",
                            "Npcap Loopback", "wsl"})
    EXPECT_TRUE(account::is_virtual_adapter(label)) << label;
  for (const char* label : {"eth0", "enp3s0", "wlan0", "tun0", "Ethernet 2"}) EXPECT_FALSE(account::is_virtual_adapter(label)) << label;

  auto ip = [](int a, int b, int c, int d) { return static_cast<std::uint32_t>(a << 24 | b << 16 | c << 8 | d); };
  using List = std::vector<std::pair<std::string, std::uint32_t>>;
  const std::vector<std::pair<List, std::string>> cases = {
      {{{"eth0", ip(10, 0, 0, 5)}, {"eth1", ip(192, 168, 1, 7)}}, "192.168.1.7"},
      {{{"eth0", ip(10, 0, 0, 5)}, {"eth1", ip(10, 0, 0, 9)}}, "10.0.0.5"},
      {{{"eth0", ip(172, 31, 0, 1)}, {"eth1", ip(172, 32, 0, 1)}, {"eth2", ip(10, 1, 1, 1)}}, "10.1.1.1"},
      {{{"eth0", ip(172, 16, 0, 1)}}, "172.16.0.1"},
      {{{"Hyper-V Switch", ip(192, 168, 0, 2)}, {"eth0", ip(8, 8, 4, 4)}, {"lo", ip(127, 0, 0, 1)}}, ""},
      {{}, ""},
  };
  for (const auto& [list, expected] : cases) EXPECT_EQ(account::choose_lan_address(list), expected) << expected;

  const std::string lan = account::local_lan_ip();
  if (!lan.empty()) {
    const std::vector<std::pair<std::string, std::uint32_t>> own = {{"x", ntohl(::inet_addr(lan.c_str()))}};
    EXPECT_EQ(account::choose_lan_address(own), lan) << "a private address of this machine";
  }
}

}  // namespace
}  // namespace corvix
