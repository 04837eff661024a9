// Credential stores. The shared behaviour runs against the memory store and the
// Secret Service; every suite whose name starts with "SecretService" needs the
// private bus of tests/peers/with-secret-service.sh and fails without it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/credential_store.h"

namespace {

using platform::CredentialStore;
using platform::Result;
using platform::Status;

constexpr std::string_view kService = "com.zembrik.corvix";

testing::AssertionResult Ok(const Status& status) {
  if (status.ok()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "failed: " << status.error();
}

std::string describe(const std::optional<std::string>& value) {
  return value ? testing::PrintToString(*value) : std::string("no entry");
}

// The store holds `expected` at (service, name); std::nullopt means no entry.
testing::AssertionResult Holds(CredentialStore& store, std::string_view service, std::string_view name,
                               const std::optional<std::string>& expected) {
  auto read = store.read(service, name);
  if (!read.ok()) return testing::AssertionFailure() << "read failed: " << read.error();
  if (read.value() != expected) {
    return testing::AssertionFailure() << "read " << describe(read.value()) << ", expected " << describe(expected);
  }
  return testing::AssertionSuccess();
}

// Entry names unique to the running test: the Secret Service tests share one keyring.
std::string entry(std::string_view suffix) {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  return std::string(test->name()) + "-" + std::string(suffix);
}

struct StoreKind {
  const char* what;
  Result<std::unique_ptr<CredentialStore>> (*open)();
  int concurrent_rounds;  // per thread; enough to overlap calls, few where each is a D-Bus round trip
};

void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.what; }

class CredentialStoreContract : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    auto opened = GetParam().open();
    ASSERT_TRUE(opened.ok()) << "cannot open the store: " << opened.error();
    store_ = std::move(opened).value();
  }

  std::unique_ptr<CredentialStore> store_;
};

TEST_P(CredentialStoreContract, ValuesReadBackExactly) {
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {"ascii", "s3cr3t-token_0123456789"},
      {"utf8", "pässwörd 桌面 🔒"},
      {"quotes", R"(it's "quoted" `ticked` \backslashed\ $HOME %s %n)"},
      {"newlines", "line one\nline two\r\n\tindented\n"},
      {"edge spaces", "  padded  "},
      {"empty", ""},
      {"long", std::string(16 * 1024, 'x') + "end"},
      {"名前 with spaces/and:punctuation", "the name is unusual, not the value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = entry(c.name);
    ASSERT_TRUE(Ok(store_->write(kService, name, c.value)));
    EXPECT_TRUE(Holds(*store_, kService, name, c.value));
  }
}

TEST_P(CredentialStoreContract, WriteReplacesTheValue) {
  const std::string name = entry("token");
  ASSERT_TRUE(Ok(store_->write(kService, name, "first value, the longer one")));
  ASSERT_TRUE(Ok(store_->write(kService, name, "second")));
  EXPECT_TRUE(Holds(*store_, kService, name, "second"));
  ASSERT_TRUE(Ok(store_->write(kService, name, "")));
  EXPECT_TRUE(Holds(*store_, kService, name, ""));
}

TEST_P(CredentialStoreContract, RemovedEntryReadsAsNone) {
  const std::string name = entry("token");
  ASSERT_TRUE(Ok(store_->write(kService, name, "value")));
  ASSERT_TRUE(Ok(store_->remove(kService, name)));
  EXPECT_TRUE(Holds(*store_, kService, name, std::nullopt));
  EXPECT_TRUE(Ok(store_->remove(kService, name))) << "removing again";
  ASSERT_TRUE(Ok(store_->write(kService, name, "back")));
  EXPECT_TRUE(Holds(*store_, kService, name, "back"));
}

TEST_P(CredentialStoreContract, MissingEntryIsNoneNotAnError) {
  const std::string name = entry("never-written");
  EXPECT_TRUE(Holds(*store_, kService, name, std::nullopt));
  EXPECT_TRUE(Ok(store_->remove(kService, name)));
  EXPECT_TRUE(Holds(*store_, "com.zembrik.never-used", name, std::nullopt));
}

TEST_P(CredentialStoreContract, ServiceAndNameTogetherAddressAnEntry) {
  struct Address {
    std::string service;
    std::string name;
  };
  const std::string shared = entry("token");
  const std::string split = entry("split");
  // The last two would meet under a key or label joined with ".".
  const std::vector<Address> addresses = {
      {std::string(kService), shared},
      {"com.zembrik.other", shared},
      {split, "a.b"},
      {split + ".a", "b"},
  };
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    ASSERT_TRUE(Ok(store_->write(addresses[i].service, addresses[i].name, "value " + std::to_string(i))));
  }
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    SCOPED_TRACE(addresses[i].service + " / " + addresses[i].name);
    EXPECT_TRUE(Holds(*store_, addresses[i].service, addresses[i].name, "value " + std::to_string(i)));
  }

  ASSERT_TRUE(Ok(store_->remove(addresses[0].service, addresses[0].name)));
  ASSERT_TRUE(Ok(store_->remove(addresses[2].service, addresses[2].name)));
  EXPECT_TRUE(Holds(*store_, addresses[0].service, addresses[0].name, std::nullopt));
  EXPECT_TRUE(Holds(*store_, addresses[1].service, addresses[1].name, "value 1"));
  EXPECT_TRUE(Holds(*store_, addresses[2].service, addresses[2].name, std::nullopt));
  EXPECT_TRUE(Holds(*store_, addresses[3].service, addresses[3].name, "value 3"));
}

TEST_P(CredentialStoreContract, ConcurrentCallersKeepEveryEntry) {
  constexpr int kThreads = 4;
  const int rounds = GetParam().concurrent_rounds;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < rounds; ++round) {
        const std::string name = entry(std::to_string(t) + "-" + std::to_string(round));
        EXPECT_TRUE(Ok(store_->write(kService, name, "draft")));
        EXPECT_TRUE(Ok(store_->write(kService, name, name)));
        EXPECT_TRUE(Holds(*store_, kService, name, name));
        if (round % 3 == 0) {
          EXPECT_TRUE(Ok(store_->remove(kService, name)));
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < rounds; ++round) {
      const std::string name = entry(std::to_string(t) + "-" + std::to_string(round));
      EXPECT_TRUE(Holds(*store_, kService, name, round % 3 == 0 ? std::nullopt : std::optional<std::string>(name)))
          << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Memory, CredentialStoreContract,
                         testing::Values(StoreKind{"memory", []() -> Result<std::unique_ptr<CredentialStore>> {
                           return platform::memory_credential_store();
                         }, 5000}));

INSTANTIATE_TEST_SUITE_P(SecretService, CredentialStoreContract,
                         testing::Values(StoreKind{"Secret Service", &platform::open_secret_service, 15}));

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Runs in the group without a bus: a session bus connection made earlier in
// the process would be reused whatever the variable says.
TEST(OpenSecretService, FailsQuicklyWithoutAReachableBus) {
  struct Case {
    const char* what;
    const char* address;
  };
  const Case cases[] = {
      {"unset", nullptr},
      {"empty", ""},
      {"socket path that does not exist", "unix:path=/nonexistent/zembrik-test/bus"},
      {"not an address", "no-such-transport:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.address);
    const auto started = std::chrono::steady_clock::now();
    const auto opened = platform::open_secret_service();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(opened.ok());
    EXPECT_FALSE(opened.error().empty());
    EXPECT_LT(elapsed, std::chrono::seconds(3));
  }
}

struct CommandOutput {
  int status;
  std::string text;
};

// Runs a shell command, collecting its standard output until it exits.
CommandOutput run(const std::string& command) {
  CommandOutput result{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.text.append(buffer, got);
  result.status = pclose(pipe);
  return result;
}

std::size_t count(const std::string& text, std::string_view part) {
  std::size_t found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

class SecretServiceStore : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = platform::open_secret_service();
    ASSERT_TRUE(opened.ok()) << "cannot open the Secret Service: " << opened.error();
    store_ = std::move(opened).value();
  }

  std::unique_ptr<CredentialStore> store_;
};

TEST_F(SecretServiceStore, OtherClientsSeeTheItem) {
  const std::string name = entry("session-token");
  const std::string value = "pässwörd 桌面 🔒";
  const std::string attributes = "service " + std::string(kService) + " name '" + name + "'";
  ASSERT_TRUE(Ok(store_->write(kService, name, "replaced below")));
  ASSERT_TRUE(Ok(store_->write(kService, name, value)));

  const auto lookup = run("secret-tool lookup " + attributes);
  EXPECT_EQ(lookup.status, 0);
  EXPECT_EQ(lookup.text, value);

  // secret-tool prints attributes on standard error.
  const auto search = run("secret-tool search --all " + attributes + " 2>&1");
  EXPECT_EQ(search.status, 0);
  EXPECT_EQ(count(search.text, "label = "), 1u) << "one item after overwriting:\n" << search.text;
  EXPECT_NE(search.text.find("label = " + name + "." + std::string(kService) + "\n"), std::string::npos)
      << search.text;
  EXPECT_NE(search.text.find("\nschema = com.zembrik.corvix\n"), std::string::npos) << search.text;

  ASSERT_TRUE(Ok(store_->remove(kService, name)));
  const auto gone = run("secret-tool lookup " + attributes);
  EXPECT_NE(gone.status, 0);
  EXPECT_EQ(gone.text, "");
}

TEST_F(SecretServiceStore, RefusesWhatItCannotStoreFaithfully) {
  const std::string name = entry("token");
  ASSERT_TRUE(Ok(store_->write(kService, name, "kept")));

  const std::string secret("before-nul\0after-nul", 20);
  const auto refused = store_->write(kService, name, secret);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().find("before-nul"), std::string::npos) << "the error quotes the value";
  EXPECT_EQ(refused.error().find("after-nul"), std::string::npos) << "the error quotes the value";
  EXPECT_TRUE(Holds(*store_, kService, name, "kept"));

  // D-Bus strings must be UTF-8 without NUL bytes.
  struct Address {
    const char* what;
    std::string service;
    std::string name;
  };
  const Address invalid[] = {
      {"service not UTF-8", "com.zembrik.\xff", name},
      {"name not UTF-8", std::string(kService), name + "\xc3"},
      {"NUL in name", std::string(kService), std::string("to\0ken", 6)},
  };
  for (const auto& a : invalid) {
    SCOPED_TRACE(a.what);
    EXPECT_FALSE(store_->write(a.service, a.name, "value").ok());
    EXPECT_FALSE(store_->read(a.service, a.name).ok());
    EXPECT_FALSE(store_->remove(a.service, a.name).ok());
  }
  EXPECT_TRUE(Holds(*store_, kService, name, "kept"));
}

}  // namespace
