// records: the validated read of a 500-tab workspace text into TabConfig
// records, against nlohmann::json's bare DOM parse of the same text.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_timing.h"
#include "state/tab_config.h"
#include "tab_generator.h"

int main() {
  const std::string text = corvix::testing::full_tabs_text(500);
  std::printf("workspace text: %zu bytes, 500 tabs\n", text.size());

  std::size_t sink = 0;
  auto ours = [&] {
    auto tabs = zembrik::record::from_text<std::vector<corvix::TabConfig>>(text);
    if (!tabs) {
      std::fprintf(stderr, "read failed: %s\n", tabs.error().c_str());
      std::exit(1);
    }
    sink += tabs.value().size();
  };
  auto anchor = [&] { sink += corvix::Json::parse(text).size(); };
  const auto figures = corvix::bench::compare(ours, anchor, 15, 10);
  std::printf("(checksum %zu)\n", sink);
  corvix::bench::report("records", figures);
  return 0;
}
