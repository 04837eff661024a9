// svc-install, svc-uninstall, svc-start and svc-stop as real runs against a
// stand-in systemctl that records its argument vectors.
#include "service/service_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "entry/tests/program_run.h"
#include "tests/support/build_path.h"
#include "tests/support/temp_folder.h"

namespace quenlo::service {
namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The service runs only a binary that no one but root can change, nor any
// folder above it: the suite installs a copy of quenlo from a private folder
// under /run (root's own), wherever the build lies (a clone under /tmp, whose
// group may write, would be refused).
class ServiceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(installed_.path().empty()) << "no private folder under /run";
    std::filesystem::copy_file(zembrik::testing::build_path(QUENLO_BINARY), binary_);
    ::chmod(binary_.c_str(), 0755);
    std::filesystem::create_directories(units_);
    std::ofstream(systemctl_) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << record_.string()
                              << "'\nif [ -e '" << fail_.string() << "' ]; then echo boom >&2; exit 3; fi\nexit 0\n";
    ::chmod(systemctl_.c_str(), 0700);
  }

  testing::ProgramRun run(const std::vector<std::string>& arguments) { return run(arguments, binary_.string()); }
  testing::ProgramRun run(const std::vector<std::string>& arguments, const std::string& binary) {
    std::vector<std::string> command{"/usr/bin/env", "ZEMBRIK_SYSTEMCTL=" + systemctl_.string(),
                                     "ZEMBRIK_SYSTEMD_UNIT_DIR=" + units_.string(),
                                     "ZEMBRIK_PUSH_TARGET_FILE=" + push_.string(), binary};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return testing::run_program(command);
  }
  std::string take_record() {
    std::string text = file_text(record_);
    std::filesystem::remove(record_);
    return text;
  }

  zembrik::testing::TempFolder temp_;
  zembrik::testing::TempFolder installed_{"/run"};
  std::filesystem::path binary_ = installed_.path() / "quenlo";
  std::filesystem::path systemctl_ = temp_.path() / "systemctl";
  std::filesystem::path record_ = temp_.path() / "calls";
  std::filesystem::path fail_ = temp_.path() / "fail";
  std::filesystem::path units_ = temp_.path() / "units";
  std::filesystem::path push_ = temp_.path() / "etc" / "_proto_push.txt";
  std::filesystem::path unit_ = units_ / "ZembrikDeskProto.service";
  std::string bin_path_ = "\"" + binary_.string() + "\" --service";
};

TEST_F(ServiceCommandsTest, InstallWritesTheUnitAndReplacesAnOldOne) {
  auto first = run({"svc-install"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "服务已安装：ZembrikDeskProto\nbinPath = " + bin_path_ + "\n");
  EXPECT_EQ(file_text(unit_), "[Unit]\nDescription=Zembrik桌面原型服务\n\n[Service]\nType=simple\nExecStart=" + bin_path_ + "\n");
  EXPECT_EQ(take_record(), "daemon-reload\n");

  auto second = run({"svc-install", "--push", "127.0.0.1:7000/room/tok"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "推流目标已写入 " + push_.string() + " → 127.0.0.1:7000/room/tok\n清理掉同名旧服务\n服务已安装：ZembrikDeskProto\n"
                        "binPath = " + bin_path_ + "\n");
  EXPECT_EQ(file_text(push_), "127.0.0.1:7000/room/tok");
  EXPECT_EQ(take_record(), "stop ZembrikDeskProto.service\ndaemon-reload\n");

  auto third = run({"svc-install", "--push"});
  EXPECT_EQ(third.exit_code, 0) << third.err;
  EXPECT_FALSE(std::filesystem::exists(push_));
}

TEST_F(ServiceCommandsTest, StartStopAndUninstallDriveSystemctl) {
  ASSERT_EQ(run({"svc-install"}).exit_code, 0);
  take_record();
  const auto started = run({"svc-start"});
  EXPECT_EQ(started.exit_code, 0);
  EXPECT_EQ(started.out, "已发出启动命令：ZembrikDeskProto\n");
  const auto stopped = run({"svc-stop"});
  EXPECT_EQ(stopped.out, "已发出停止命令：ZembrikDeskProto\n");
  EXPECT_EQ(take_record(), "start ZembrikDeskProto.service\nstop ZembrikDeskProto.service\n");

  std::ofstream(fail_) << "";
  const auto failed = run({"svc-start"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("systemctl start failed (3): boom"), std::string::npos) << failed.err;
  std::filesystem::remove(fail_);
  take_record();

  const auto removed = run({"svc-uninstall"});
  EXPECT_EQ(removed.exit_code, 0);
  EXPECT_EQ(removed.out, "服务已删除：ZembrikDeskProto\n");
  EXPECT_FALSE(std::filesystem::exists(unit_));
  EXPECT_EQ(take_record(), "stop ZembrikDeskProto.service\ndaemon-reload\n");

  for (const char* word : {"svc-uninstall", "svc-start", "svc-stop"}) {
    const auto missing = run({word});
    EXPECT_EQ(missing.exit_code, 1) << word;
    EXPECT_EQ(missing.out, "") << word;
    EXPECT_NE(missing.err.find("ZembrikDeskProto.service: the service is not installed"), std::string::npos) << missing.err;
  }
  EXPECT_EQ(take_record(), "");
}

TEST_F(ServiceCommandsTest, ABinaryThatOthersCanChangeIsNotInstalled) {
  // Beside the copy that installs: only its own mode differs.
  const auto copy = installed_.path() / "quenlo-group-writable";
  std::filesystem::copy_file(binary_, copy);
  ::chmod(copy.c_str(), 0775);
  const auto refused = run({"svc-install"}, copy.string());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find(copy.string() + ": can be changed by users other than root"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(unit_));
}

TEST(UnitText, QuotesThePathForSystemd) {
  EXPECT_EQ(unit_text("/opt/a b/100%/$x/quenlo"),
            "[Unit]\nDescription=Zembrik桌面原型服务\n\n[Service]\nType=simple\nExecStart=\"/opt/a b/100%%/$$x/quenlo\" --service\n");
}

}  // namespace
}  // namespace quenlo::service
