#include "present/gpu_device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/support/temp_folder.h"

namespace corvix::viewer {
namespace {

TEST(GpuDevice, TellsADrawingDeviceFromNone) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // made beneath the fake /dev
    bool gpu;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"an empty dri", {"dri/"}, false},
      {"dri without nodes", {"dri/by-path/"}, false},
      {"a render node", {"dri/renderD128"}, true},
      {"a card node", {"dri/card0"}, true},
      {"NVIDIA's control device", {"nvidiactl"}, true},
      {"other devices only", {"null", "fb0", "nvidia-uvm"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zembrik::testing::TempFolder devices;
    for (const std::string file : c.files) {
      const auto path = devices / file;
      if (file.ends_with('/')) {
        std::filesystem::create_directories(path);
      } else {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream{path};
      }
    }
    EXPECT_EQ(has_gpu_device(devices.path()), c.gpu);
  }
}

}  // namespace
}  // namespace corvix::viewer
