// Side-by-side timing of two bodies: the median over rounds of each body's
// mean time per call, measured alternately in the same run. `settle` runs,
// untimed, before each timed round of either body.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace corvix::bench {

// A benchmark that cannot measure says why and ends with status 1, without
// running static destructors under threads that may still be inside a peer.
[[noreturn]] inline void fail(const std::string& bench, const std::string& why) {
  std::fprintf(stderr, "%s: cannot measure: %s\n", bench.c_str(), why.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

// The limit of the whole run, over every wait that has none of its own.
inline void give_up_after(std::string bench, std::chrono::minutes limit) {
  std::thread([bench = std::move(bench), limit] {
    std::this_thread::sleep_for(limit);
    fail(bench, "it did not finish within " + std::to_string(limit.count()) + " min");
  }).detach();
}

struct Figures {
  double ours_ms;
  double anchor_ms;
};

inline void no_settling() {}

// A `settle` for benchmarks that write files: each round starts with the
// files gone and nothing left to write back from the round before.
inline auto files_removed_and_written_back(std::vector<std::filesystem::path> files) {
  return [files = std::move(files)] {
    std::error_code ignored;
    for (const std::filesystem::path& file : files) std::filesystem::remove(file, ignored);
    ::sync();
  };
}

template <class Ours, class Anchor, class Settle = void (*)()>
Figures compare(Ours ours, Anchor anchor, int rounds, int calls, Settle settle = no_settling) {
  auto time = [calls, &settle](auto& body) {
    settle();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) body();
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / calls;
  };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  ours();
  anchor();
  std::vector<double> ours_ms;
  std::vector<double> anchor_ms;
  for (int round = 0; round < rounds; ++round) {
    ours_ms.push_back(time(ours));
    anchor_ms.push_back(time(anchor));
  }
  return {median(ours_ms), median(anchor_ms)};
}

inline void report(const char* name, const Figures& f) {
  std::printf("%s: ours %.3f ms, anchor %.3f ms, ratio %.3f\n", name, f.ours_ms, f.anchor_ms, f.ours_ms / f.anchor_ms);
}

}  // namespace corvix::bench
