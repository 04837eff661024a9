// The session loop's clip payloads byte for byte, and the frame types' image hash.
#include "clip/session_payloads.h"

#include <gtest/gtest.h>

#include "desk_protocol/clip_frames.h"

namespace quenlo::clip {

using desk_protocol::ClipFrameType;
using desk_protocol::kMaxClipImageBytes;
using desk_protocol::clip_image_hash;
namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out += static_cast<char>(value);
  return out;
}

TEST(ClipSessionPayloads, CapsCarryTheBuildCapabilitiesAndFlags) {
  EXPECT_EQ(caps_payload(415, 0), bytes({0x9F, 0x01, 0, 0, 0x0F, 0}));
  EXPECT_EQ(caps_payload(415, 0x06), bytes({0x9F, 0x01, 0, 0, 0x0F, 0x06}));
}

TEST(ClipSessionPayloads, GeometryFieldsAndTheSourceCutAtACharacterBoundary) {
  GeometryReport report;
  report.mapping = {"", -5, 2, 1920, 1080, -1920, 0, 3840, 1080, -1, 1080};
  report.encoded_width = 1280;
  report.encoded_height = 720;
  report.coordinate_space = cap::CoordinateSpace::physical_pixels;
  struct Case {
    const char* name;
    std::string source;
    std::size_t kept;
  };
  std::string three, two;
  for (int i = 0; i < 100; ++i) three += "中";  // 300 bytes of three-byte characters
  for (int i = 0; i < 128; ++i) two += "é";     // 256 bytes of two-byte characters
  for (const Case& c :
       {Case{"short", "dxgi output", 11}, {"three-byte", three, 255}, {"two-byte", two, 254}, {"empty", "", 0}}) {
    SCOPED_TRACE(c.name);
    report.mapping.source = c.source.c_str();
    const std::string out = encode_geometry(report);
    ASSERT_EQ(out.size(), 50 + c.kept);
    EXPECT_EQ(out.substr(0, 12), bytes({0, 0, 0, 0, 0x38, 0x04, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(out.substr(40, 10), bytes({0x00, 0x05, 0, 0, 0xD0, 0x02, 0, 0, 1, static_cast<int>(c.kept)}));
    EXPECT_EQ(out.substr(50), c.source.substr(0, c.kept));
  }
}

TEST(ClipSessionPayloads, DisplayModesAreCompactJson) {
  EXPECT_EQ(display_modes_payload({{1920, 1080}, {1280, 720}}, {1920, 1080}, "native"),
            R"({"modes":[[1920,1080],[1280,720]],"current":[1920,1080],"pick":"native"})");
  EXPECT_EQ(display_modes_payload({{800, 600}}, {0, 0}, "1024x768"),
            R"({"modes":[[800,600]],"current":[0,0],"pick":"1024x768"})");
}

TEST(ClipImageHash, IsFnv1aXoredWithTheLength) {
  EXPECT_EQ(clip_image_hash(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(clip_image_hash("a"), 0xaf63dc4c8601ec8cULL ^ 1);
  EXPECT_NE(clip_image_hash("ab"), clip_image_hash("ba"));
}

}  // namespace
}  // namespace quenlo::clip
