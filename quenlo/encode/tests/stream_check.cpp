#include "encode/tests/stream_check.h"

#include <fstream>
#include <random>

#include "entry/tests/program_run.h"
#include "tests/support/temp_folder.h"

namespace quenlo::enc::testing {

std::vector<std::uint8_t> moving_ramp(std::uint32_t width, std::uint32_t height, std::uint32_t index) {
  std::vector<std::uint8_t> picture(std::size_t{width} * height * 3 / 2, 128);
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      picture[y * width + x] = static_cast<std::uint8_t>((x + 4 * index + y / 8) * 255 / (width + 64));
    }
  }
  return picture;
}

std::vector<std::uint8_t> noise_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::vector<std::uint8_t> picture(std::size_t{width} * height * 3 / 2);
  std::mt19937 random(seed);
  for (auto& byte : picture) byte = static_cast<std::uint8_t>(random());
  return picture;
}

int probed_frame_count(const std::vector<Packet>& units, const std::string& format) {
  zembrik::testing::TempFolder folder;
  const auto path = folder.path() / ("stream." + format);
  {
    std::ofstream file(path, std::ios::binary);
    for (const Packet& unit : units) file.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
  }
  const auto run = quenlo::testing::run_program({"/usr/bin/ffprobe", "-v", "error", "-f", format, "-count_frames",
                                                 "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames",
                                                 "-of", "csv=p=0", path.string()});
  if (run.exit_code != 0) return -1;
  try {
    return std::stoi(run.out);
  } catch (...) {
    return -1;
  }
}

}  // namespace quenlo::enc::testing
