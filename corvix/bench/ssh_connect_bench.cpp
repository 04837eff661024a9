// ssh-connect: sequential connects of an SSH tab with key sign-in to the
// loopback sshd, through terminal_create on the headless host until the tab's
// first output reaches a WebSocket client of /__events; against
// `ssh -o BatchMode=yes -p PORT host true` in the same run.
#include <cstdio>
#include <string>

#include "bench_timing.h"
#include "ssh_tab_bench.h"

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 5;
constexpr int kConnectsPerRound = 4;  // 20 connects each side

}  // namespace

int main() {
  corvix::bench::give_up_after("ssh-connect", std::chrono::minutes(10));
  corvix::bench::Figures figures{};
  {
    corvix::bench::SshTabBench bench("ssh-connect");
    int n = 0;
    auto ours = [&] {
      const std::string id = "c" + std::to_string(n++);
      bench.create_tab(id);
      bench.events().until_output_of(id, 30s);
      bench.destroy_tab(id);
    };
    auto anchor = [&] {
      if (bench.peer().ssh({"true"}, {}, 30s) != 0) bench.fail("the ssh anchor failed or outlived 30 s");
    };
    figures = corvix::bench::compare(ours, anchor, kRounds, kConnectsPerRound);
  }
  std::printf("SSH connect with key sign-in to the first output, median of %d rounds of %d\n", kRounds,
              kConnectsPerRound);
  corvix::bench::report("ssh-connect", figures);
  return 0;
}
