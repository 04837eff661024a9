#include "session/gate_settings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace quenlo::session {
namespace {

GateSettingsRead from_text(std::string_view text) { return parse_gate_settings(support::parse_settings(text)); }

TEST(GateSettingsFile, ReadsKeysInAnyCaseAndKeepsDefaultsForBadValues) {
  struct Case {
    const char* text;
    GateSettings expected;
  };
  GateSettings feed5000;
  feed5000.feed_ms = 5000;
  GateSettings switches;
  switches.spon = true;
  switches.req = true;
  switches.dup_ms = 300;
  switches.sponmax_ms = 0;
  GateSettings reqdup_off;
  reqdup_off.reqdup_ms = 0;
  const Case cases[] = {
      {"FEED = 5000\n", feed5000},
      {"feed=70000\n", GateSettings{}},  // above its highest value
      {"feed=-1\nfeed=abc\n", GateSettings{}},
      {"spon=ON\r\nreq=yes\n# dup=9\ndup=+300\nsponmax=0\n", switches},
      {"spon=maybe\n", GateSettings{}},
      {"reqdup=0\nunknown=1\n", reqdup_off},
  };
  for (const auto& c : cases) EXPECT_EQ(from_text(c.text).settings, c.expected) << c.text;
}

TEST(GateSettingsFile, SettingsLineNamesItsSource) {
  const auto missing = gate_settings_line(parse_gate_settings(std::nullopt));
  EXPECT_EQ(missing,
            "IDR 闸：默认（没有 _proto_gate.txt）：扣自发 IDR = 关 / 扣软需求 IDR = 关 / 强制重编冷却 = 4000ms / "
            "重复关键帧冷却 = 0ms / 硬需求改压P帧冷却 = 1200ms / 静止期保底间隔 = 30000ms / 孤儿窗口补全帧 = 2000ms / "
            "变化当口扣重复全帧 = 30000ms / 变化当口rescue改压P帧 = 1000ms");
  const auto unknown = gate_settings_line(from_text("colour=blue\n"));
  EXPECT_NE(unknown.find("!! _proto_gate.txt 里没解析出 spon=/req="), std::string::npos) << unknown;
  const auto file = gate_settings_line(from_text("spon=1\nreqdup=0\n"));
  EXPECT_NE(file.find("IDR 闸：按 _proto_gate.txt：扣自发 IDR = 开"), std::string::npos) << file;
  EXPECT_NE(file.find("硬需求改压P帧冷却 = 关ms"), std::string::npos) << file;
}

TEST(GateSettingsFile, ReadsTheFileInItsFolder) {
  const auto folder = std::filesystem::temp_directory_path() / ("gate-settings-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  EXPECT_EQ(read_gate_settings(folder).source, GateSettingsRead::Source::missing);
  std::ofstream(folder / "_proto_gate.txt") << "dupsend=0\n";
  const auto read = read_gate_settings(folder);
  EXPECT_EQ(read.source, GateSettingsRead::Source::file);
  EXPECT_EQ(read.settings.dupsend_ms, 0u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quenlo::session
