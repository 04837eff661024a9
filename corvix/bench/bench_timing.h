// Side-by-side timing of two bodies: the median over rounds of each body's
// mean time per call, measured alternately in the same run, at least
// kMinRounds rounds each. `settle` runs, untimed, before each timed round of
// either body. The report gives each side's median and spread and the ratio's.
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

inline constexpr int kMinRounds = 5;

struct Figures {
  double ours_ms;
  double anchor_ms;
  // Each round's figure, in the order measured; round i of each side ran side by side.
  std::vector<double> ours_rounds = {};
  std::vector<double> anchor_rounds = {};
};

inline double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The figures of rounds measured elsewhere, side by side.
inline Figures figures_of(std::vector<double> ours, std::vector<double> anchor) {
  return {median_of(ours), median_of(anchor), std::move(ours), std::move(anchor)};
}

inline void no_settling() {}

// A `settle` for benchmarks whose files stay: each round starts with nothing
// left to write back from the round before.
inline void written_back() { ::sync(); }

// A `settle` for benchmarks that write files: each round starts with the
// files gone and nothing left to write back from the round before.
inline auto files_removed_and_written_back(std::vector<std::filesystem::path> files) {
  return [files = std::move(files)] {
    std::error_code ignored;
    for (const std::filesystem::path& file : files) std::filesystem::remove(file, ignored);
    written_back();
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
  ours();
  anchor();
  std::vector<double> ours_ms;
  std::vector<double> anchor_ms;
  for (int round = 0; round < std::max(rounds, kMinRounds); ++round) {
    ours_ms.push_back(time(ours));
    anchor_ms.push_back(time(anchor));
  }
  return figures_of(std::move(ours_ms), std::move(anchor_ms));
}

// "NAME: ours <x> ms, anchor <y> ms, ratio <x/y>" of the medians, after a line
// with the spread (min-max) of each side and of the rounds' ratios.
inline void report(const char* name, const Figures& f) {
  if (!f.ours_rounds.empty() && f.ours_rounds.size() == f.anchor_rounds.size()) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < f.ours_rounds.size(); ++i) ratios.push_back(f.ours_rounds[i] / f.anchor_rounds[i]);
    const auto [ours_min, ours_max] = std::minmax_element(f.ours_rounds.begin(), f.ours_rounds.end());
    const auto [anchor_min, anchor_max] = std::minmax_element(f.anchor_rounds.begin(), f.anchor_rounds.end());
    const auto [ratio_min, ratio_max] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%s: %zu rounds; ours median %.3f ms (%.3f-%.3f), anchor median %.3f ms (%.3f-%.3f), "
                "ratio median %.3f (%.3f-%.3f)\n",
                name, ratios.size(), f.ours_ms, *ours_min, *ours_max, f.anchor_ms, *anchor_min, *anchor_max,
                median_of(ratios), *ratio_min, *ratio_max);
  }
  std::printf("%s: ours %.3f ms, anchor %.3f ms, ratio %.3f\n", name, f.ours_ms, f.anchor_ms, f.ours_ms / f.anchor_ms);
  std::fflush(stdout);
}

}  // namespace corvix::bench
