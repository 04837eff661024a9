// ssh-output: a 200 MB `cat` on the far side of an SSH tab, read through the
// headless host until its finished mark reaches a WebSocket client of
// /__events; against `ssh -tt host cat file > /dev/null` in the same run, so
// that both sides read the file through a remote pseudo terminal. Both go to
// the same sshd, whose sessions share one empty home folder: no start-up file
// runs on either side.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_timing.h"
#include "ssh_tab_bench.h"

namespace {

constexpr std::size_t kFileBytes = 200u << 20;
constexpr int kRounds = 5;

void make_file(const std::filesystem::path& path) {
  std::string line;
  for (int i = 0; i < 127; ++i) line += static_cast<char>('!' + i % 90);
  line += '\n';
  std::string block;
  while (block.size() < (1u << 20)) block += line;
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < kFileBytes; written += block.size()) out << block;
}

}  // namespace

int main() {
  corvix::bench::give_up_after("ssh-output", std::chrono::minutes(20));
  corvix::bench::Figures figures{};
  {
    corvix::bench::SshTabBench bench("ssh-output");
    const std::string file = (bench.home() / "big.txt").string();
    make_file(file);
    bench.create_tab("out");
    // The typed line echoes "DONE MARK"; only the printf's output joins them.
    const std::string command = "cat " + file + "; printf '%s-%s\\\\n' DONE MARK\\r";
    auto ours = [&] {
      bench.bridge().call("terminal_write", R"({"tabId":"out","data":")" + command + R"("})");
      bench.events().until("DONE-MARK");
    };
    auto anchor = [&] {
      if (bench.peer().ssh({"cat", file}, {"-tt"}) != 0) bench.fail("the ssh anchor failed or outlived 5 min");
    };
    figures = corvix::bench::compare(ours, anchor, kRounds, 1);
    bench.destroy_tab("out");
  }
  std::printf("200 MB through an SSH tab, median of %d rounds; anchor %.0f MB/s\n", kRounds,
              200.0 / (figures.anchor_ms / 1000.0));
  corvix::bench::report("ssh-output", figures);
  return 0;
}
