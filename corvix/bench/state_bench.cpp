// state: load_state then save_state of a 500-tab workspace (secrets in the
// process-memory store), against nlohmann::json's parse and dump of the same
// state file text.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench_timing.h"
#include "base/log.h"
#include "core/base.h"
#include "platform/files.h"
#include "state/credentials.h"
#include "state/state_file.h"
#include "tab_generator.h"

int main() {
  char pattern[] = "/tmp/corvix-bench-XXXXXX";
  const std::filesystem::path home = ::mkdtemp(pattern);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  corvix::store::use_credential_store(nullptr);
  corvix::log::set_sink([](corvix::log::Level, std::string_view, std::string_view) {});

  corvix::AppState state;
  for (std::size_t i = 0; i < 500; ++i) state.tabs.push_back(corvix::testing::full_tab(i));
  corvix::store::save_state(state);
  const std::string text = platform::read_file(corvix::store::state_file_path()).value().value();
  std::printf("state file: %zu bytes, 500 tabs\n", text.size());

  std::size_t sink = 0;
  auto ours = [&] {
    const corvix::AppState loaded = corvix::store::load_state();
    sink += loaded.tabs.size();
    corvix::store::save_state(loaded);
  };
  auto anchor = [&] { sink += corvix::Json::parse(text).dump(2).size(); };
  const auto figures = corvix::bench::compare(ours, anchor, 9, 5);
  std::printf("(checksum %zu)\n", sink);
  std::filesystem::remove_all(home);
  corvix::bench::report("state", figures);
  return 0;
}
