#include "session/display_decision.h"

#include <gtest/gtest.h>

namespace quenlo::session {
namespace {

TEST(DisplayFiles, ModeAndPickTexts) {
  struct Mode {
    const char* text;
    std::optional<PictureSize> size;
  };
  for (const auto& c : {Mode{"1920x1080", PictureSize{1920, 1080}}, Mode{" 1280 X 720 \n", PictureSize{1280, 720}},
                        Mode{"+800x600", PictureSize{800, 600}}, Mode{"1920*1080", std::nullopt},
                        Mode{"0x600", std::nullopt}, Mode{"1920x", std::nullopt}, Mode{"", std::nullopt}})
    EXPECT_EQ(parse_mode_text(c.text), c.size) << c.text;

  struct Pick {
    std::optional<std::string> text;
    std::string expected;
  };
  const Pick picks[] = {
      {std::nullopt, "native"},      {"NATIVE", "native"},          {"  ", "native"},
      {"1920*1080", "1920x1080"},    {"1920×1080", "1920x1080"},    {" 1920 X 1080 ", "1920x1080"},
      {"70000x1000", "invalid"},     {"1920x", "invalid"},          {"1920x1080x60", "invalid"},
      {"0x720", "invalid"},
  };
  for (const auto& c : picks) EXPECT_EQ(explicit_pick_text(parse_explicit_pick(c.text)), c.expected) << *c.text;
  EXPECT_EQ(mode_message_text({1600, 900}), "1600×900");
}

std::string describe(const DisplayDecision& decision) {
  if (const auto* keep = std::get_if<DisplayKeep>(&decision)) return "keep " + keep->message;
  if (const auto* to = std::get_if<DisplaySwitch>(&decision)) return "switch " + mode_text(to->size);
  const auto& restore = std::get<DisplayRestore>(decision);
  return "restore " + mode_text(restore.size) + " " + restore.note;
}

TEST(DisplayDecision, PickFirstThenFollowing) {
  const std::vector<PictureSize> table{{2560, 1440}, {1920, 1080}, {1600, 900}, {1366, 768}, {1280, 1024}};
  struct Case {
    const char* name;
    PictureSize current;
    std::optional<PictureSize> orig;
    ExplicitPick pick;
    PictureSize area;
    std::string expected;
  };
  const Case cases[] = {
      {"native desktop is never followed", {2560, 1440}, std::nullopt, PickNone{}, {1280, 1024},
       "keep （当前是原生显示模式，跟随不为消黑边改动桌面）"},
      {"picked size in the table", {2560, 1440}, std::nullopt, PictureSize{1280, 1024}, {0, 0}, "switch 1280x1024"},
      {"already at the pick", {1280, 1024}, std::nullopt, PictureSize{1280, 1024}, {0, 0},
       "keep （已按显式选择停在该分辨率）"},
      {"pick not in the table", {2560, 1440}, std::nullopt, PictureSize{1366, 700}, {0, 0},
       "keep （显式选择的分辨率不在本机模式表里，桌面保持原生）"},
      {"malformed pick", {2560, 1440}, std::nullopt, PickInvalid{}, {0, 0},
       "keep （显式选择的分辨率写法不对，桌面保持原生）"},
      {"best fit with the smallest area difference", {1280, 1024}, std::nullopt, PickNone{}, {1600, 900},
       "switch 1600x900"},
      {"a lowered desktop goes back to the orig size", {1280, 1024}, PictureSize{2560, 1440}, PickNone{}, {1600, 900},
       "restore 2560x1440 （跟随显示区曾把桌面降到低分辨率，已还回原生模式）"},
      {"ratio close enough", {1920, 1080}, std::nullopt, PickNone{}, {1600, 900}, "keep 当前比例已经够贴"},
      {"no area", {1920, 1080}, std::nullopt, PickNone{}, {0, 0}, "keep 参数不全，不动"},
  };
  for (const auto& c : cases) {
    const DisplayFacts facts{c.current, {2560, 1440}, table, c.orig, c.pick};
    EXPECT_EQ(describe(decide_display_target(facts, c.area)), c.expected) << c.name;
  }
}

TEST(DisplayDecision, AcceptanceThresholdsAndNativeFallback) {
  // Current 1250x1000 against a 1:1 area (E = 0.25); one candidate of a chosen error.
  struct Case {
    PictureSize candidate;
    PictureSize area;
    PictureSize native;
    std::string expected;
  };
  const Case cases[] = {
      // err 0.10 against E 0.25 (5:4 current, 1:1 area): accepted.
      {{1210, 1100}, {1000, 1000}, {2000, 1000}, "switch 1210x1100"},
      // err 0.16: never accepted; the native (err 0) is restored.
      {{1276, 1100}, {1000, 1000}, {1000, 1000}, "restore 1000x1000 （凑不出更贴合的比例）"},
      // err 0.16 and a native that fits worse than the current: keep.
      {{1276, 1100}, {1000, 1000}, {3000, 1000}, "keep 面板上凑不出更贴合的比例，保持现状"},
  };
  for (const auto& c : cases) {
    const DisplayFacts facts{{1250, 1000}, c.native, {c.candidate}, std::nullopt, PickNone{}};
    EXPECT_EQ(describe(decide_display_target(facts, c.area)), c.expected) << mode_text(c.candidate);
  }
  // err 0.10 against E 0.15 (0.10 > 0.5 × 0.15): not accepted.
  const DisplayFacts tight{{1150, 1000}, {3000, 1000}, {{1210, 1100}}, std::nullopt, PickNone{}};
  EXPECT_EQ(describe(decide_display_target(tight, {1000, 1000})), "keep 面板上凑不出更贴合的比例，保持现状");
}

}  // namespace
}  // namespace quenlo::session
