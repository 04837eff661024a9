#include "capture/output_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quenlo::cap {
namespace {

const char kVirtual[] = "MONITOR\\MTT1337\\{4d36e96e}\\0001";

OutputFacts output(const char* name, bool attached, std::int32_t left, std::int32_t top, std::string id = "") {
  return {true, name, attached, left, top, std::move(id)};
}

TEST(OutputChoice, RulesLabelsAndPresence) {
  struct Case {
    const char* what;
    std::vector<OutputFacts> outputs;
    std::uint32_t index;
    const char* label;
    std::uint8_t presence;
  };
  const Case cases[] = {
      {"only the virtual display, at the origin", {output("V", true, 0, 0, kVirtual)}, 0, "VDD 虚拟屏", 2},
      {"physical main screen beside the virtual one",
       {output("V", true, 1920, 0, kVirtual), output("P", true, 0, 0)}, 1, "物理屏·主屏", 3},
      {"virtual display off the origin, the other output detached",
       {output("P", false, 0, 0), output("V", true, 1920, 0, kVirtual)}, 1, "VDD 虚拟屏", 2},
      {"virtual id on a detached output counts for nothing",
       {output("V", false, 0, 0, kVirtual), output("P", true, 100, 0)}, 1, "默认输出", 1},
      {"a lower-case id is no virtual display", {output("X", true, 50, 0, "monitor\\mtt1337")}, 0, "默认输出", 1},
      {"nothing attached", {output("A", false, 0, 0), OutputFacts{}}, 0, "物理屏·主屏", 0},
      {"no outputs", {}, 0, "无候选", 0},
  };
  for (const Case& c : cases) {
    const OutputChoice choice = choose_capture_output(c.outputs);
    EXPECT_EQ(choice.index, c.index) << c.what;
    EXPECT_EQ(choice.label, c.label) << c.what;
    EXPECT_EQ(choice.presence, c.presence) << c.what;
  }
}

TEST(OutputChoice, LogLineListsEveryCandidate) {
  const std::vector<OutputFacts> outputs{output("DP-1", true, 1920, -40, "DISPLAY\\MTT1337"), OutputFacts{},
                                         output("HDMI-1", true, 0, 0)};
  EXPECT_EQ(choose_capture_output(outputs).log_line,
            "抓屏输出选择：适配0/输出2（物理屏·主屏）；候选 [输出0:DP-1 挂桌面=true @(1920,-40) VDD  / 输出1:<取不到描述> / "
            "输出2:HDMI-1 挂桌面=true @(0,0) 主屏]");
  EXPECT_EQ(choose_capture_output({}).log_line, "抓屏输出选择：适配0/输出0（无候选）；候选 []");
}

TEST(OutputChoice, EdidGivesTheMonitorId) {
  // Maker "MTT" = 13, 20, 20 in five-bit letters; product 0x1337 little-endian.
  const unsigned maker = (13u << 10) | (20u << 5) | 20u;
  std::vector<std::uint8_t> edid{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00,
                                 static_cast<std::uint8_t>(maker >> 8), static_cast<std::uint8_t>(maker), 0x37, 0x13};
  edid.resize(128);
  EXPECT_EQ(edid_device_id(edid), "MONITOR\\MTT1337");
  EXPECT_TRUE(is_virtual_display_id(edid_device_id(edid)));
  edid[0] = 1;
  EXPECT_EQ(edid_device_id(edid), "");
  EXPECT_EQ(edid_device_id(std::span<const std::uint8_t>(edid.data(), 8)), "");
}

}  // namespace
}  // namespace quenlo::cap
