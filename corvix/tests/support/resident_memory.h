// The process's resident memory, for tests that bound what a transfer holds.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>

namespace corvix::testing {

// The sanitizer's quarantine of freed blocks makes resident memory meaningless there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kResidentMemoryMeans = false;
#elif defined(__has_feature)
inline constexpr bool kResidentMemoryMeans = !__has_feature(address_sanitizer);
#else
inline constexpr bool kResidentMemoryMeans = true;
#endif

inline std::uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace corvix::testing
