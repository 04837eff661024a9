// Whether the machine has a device that a hardware OpenGL draws with: a DRM
// node (/dev/dri/card*, /dev/dri/renderD*) or NVIDIA's control device. Without
// one, SDL's OpenGL renderer is Mesa drawing on the CPU, and starting it costs
// seconds on a busy machine (it moves the calling thread onto every core in
// turn to learn the caches) only for the presenter to give it up.
#pragma once

#include <filesystem>

namespace corvix::viewer {

bool has_gpu_device(const std::filesystem::path& devices = "/dev");

}  // namespace corvix::viewer
