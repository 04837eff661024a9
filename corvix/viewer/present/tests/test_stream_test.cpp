#include "present/test_stream.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

namespace corvix::viewer {
namespace {

// Pictures of several slices each and a second size: one access unit per
// picture, each size announced before its first unit.
TEST(TestStream, OneAccessUnitPerPictureOfManySlices) {
  const zembrik::testing::TempFolder temp;
  ASSERT_FALSE(temp.path().empty());
  const std::filesystem::path& folder = temp.path();
  const auto make = [&](const std::string& size, int pictures, const std::string& name) {
    return zembrik::testing::run_program(
               {"/usr/bin/ffmpeg",
               "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30", "-frames:v",
                std::to_string(pictures), "-c:v", "libx264", "-preset", "ultrafast", "-x264-params", "slices=4", "-bf",
                "0", "-pix_fmt", "yuv420p", "-f", "h264", "--", (folder / name).string()},
               std::chrono::milliseconds(60000))
        .ok();
  };
  ASSERT_TRUE(make("320x240", 6, "a.h264"));
  ASSERT_TRUE(make("176x144", 4, "b.h264"));
  std::vector<std::uint8_t> stream;
  for (const char* name : {"a.h264", "b.h264"}) {
    std::ifstream in(folder / name, std::ios::binary);
    stream.insert(stream.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> kinds;
  int idrs = 0;
  for (const auto& command : stream_commands(stream)) {
    if (const auto* size = std::get_if<Resize>(&command)) {
      kinds.push_back(std::to_string(size->width) + "x" + std::to_string(size->height));
    } else {
      kinds.push_back("au");
      idrs += std::get<AccessUnit>(command).is_idr;
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"320x240", "au", "au", "au", "au", "au", "au", "176x144", "au", "au", "au",
                                             "au"}));
  EXPECT_EQ(idrs, 2);
}

}  // namespace
}  // namespace corvix::viewer
