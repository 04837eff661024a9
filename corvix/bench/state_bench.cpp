// state: load_state then save_state of a 500-tab workspace (secrets in the
// process-memory store), against nlohmann::json doing the same file work:
// read the state file, parse it, dump it pretty and replace the file the
// durable way (temporary file, fsync, rename, fsync of the folder).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bench_timing.h"
#include "base/log.h"
#include "core/base.h"
#include "platform/files.h"
#include "state/credentials.h"
#include "state/state_file.h"
#include "tab_generator.h"
#include "tests/support/temp_folder.h"

namespace {

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool replace_durably(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temporary = path.string() + ".anchor-tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) return false;
  const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  ::fsync(dir);
  ::close(dir);
  return true;
}

}  // namespace

int main() {
  const zembrik::testing::TempFolder scratch;
  const std::filesystem::path& home = scratch.path();
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  corvix::store::use_credential_store(nullptr);
  corvix::log::set_sink([](corvix::log::Level, std::string_view, std::string_view) {});

  corvix::AppState state;
  for (std::size_t i = 0; i < 500; ++i) state.tabs.push_back(corvix::testing::full_tab(i));
  corvix::store::save_state(state);
  const std::filesystem::path anchor_file = home / "anchor-state.json";
  std::filesystem::copy_file(corvix::store::state_file_path(), anchor_file);
  std::printf("state file: %ju bytes, 500 tabs\n", static_cast<std::uintmax_t>(std::filesystem::file_size(anchor_file)));

  std::size_t sink = 0;
  bool anchor_failed = false;
  auto ours = [&] {
    const corvix::AppState loaded = corvix::store::load_state();
    sink += loaded.tabs.size();
    corvix::store::save_state(loaded);
  };
  auto anchor = [&] {
    const std::string text = corvix::Json::parse(read_whole(anchor_file)).dump(2);
    sink += text.size();
    anchor_failed = !replace_durably(anchor_file, text) || anchor_failed;
  };
  const auto figures = corvix::bench::compare(ours, anchor, 15, 5);
  std::printf("(checksum %zu)\n", sink);
  if (anchor_failed) {
    std::fprintf(stderr, "state: the anchor could not replace its file\n");
    return 1;
  }
  corvix::bench::report("state", figures);
  return 0;
}
