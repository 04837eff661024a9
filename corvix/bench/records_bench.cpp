// records: the validated read of a 500-tab workspace text into TabConfig
// records, against nlohmann::json's bare DOM parse of the same text.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tab_config.h"
#include "tab_generator.h"

namespace {

template <class Body>
double milliseconds_per_call(Body body, int calls) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) body();
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / calls;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const std::string text = corvix::testing::full_tabs_text(500);
  std::printf("workspace text: %zu bytes, 500 tabs\n", text.size());

  std::size_t sink = 0;
  auto ours = [&] {
    auto tabs = corvix::record::from_text<std::vector<corvix::TabConfig>>(text);
    if (!tabs) {
      std::fprintf(stderr, "read failed: %s\n", tabs.error().c_str());
      std::exit(1);
    }
    sink += tabs.value().size();
  };
  auto anchor = [&] { sink += corvix::Json::parse(text).size(); };

  constexpr int kRounds = 15;
  constexpr int kCalls = 10;
  std::vector<double> ours_ms;
  std::vector<double> anchor_ms;
  ours();
  anchor();
  for (int round = 0; round < kRounds; ++round) {
    ours_ms.push_back(milliseconds_per_call(ours, kCalls));
    anchor_ms.push_back(milliseconds_per_call(anchor, kCalls));
  }
  const double x = median(ours_ms);
  const double y = median(anchor_ms);
  std::printf("(checksum %zu)\n", sink);
  std::printf("records: ours %.3f ms, anchor %.3f ms, ratio %.3f\n", x, y, x / y);
  return 0;
}
