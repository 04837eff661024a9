// One 500 MB file down and up over a loopback sshd, by our engine and by
// OpenSSH's own client ("sftp", or "scp -O" for the SCP protocol) in the same
// run. Prints one line per direction; the last line is the larger ratio.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "bench_timing.h"
#include "transfer_peer.h"
#include "child_process.h"
#include "ssh/connection/ssh_connection.h"
#include "ssh_sign_in.h"
#include "transfer/ssh/sftp_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvix::bench::run_ok;

constexpr std::size_t kSize = 500'000'000;

int fail(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

}  // namespace

int main() {
  corvix::bench::give_up_after(BENCH_MODE, std::chrono::minutes(60));
  const bool scp = std::string_view(BENCH_MODE) == "scp";
  corvix::bench::TransferPeer peer;
  if (peer.failure) return fail(*peer.failure);
  const fs::path& dir = peer.dir();
  const std::string& port = peer.port();
  std::optional<std::string> failure;
  corvix::ssh::SshConnection connection;
  if (const auto signed_in = peer.sign_in(connection); !signed_in) return fail("sign-in failed: " + signed_in.error());
  corvix::transfer::RemoteDirCache dirs;
  corvix::transfer::TransferRateLimiter limiter;
  const corvix::transfer::SshTab tab(connection, "bench", scp, dirs, limiter);

  {
    std::ofstream out(dir / "source", std::ios::binary);
    std::mt19937 gen(1);
    std::string block(1 << 20, '\0');
    for (auto& c : block) c = static_cast<char>(gen());
    for (std::size_t done = 0; done < kSize; done += block.size())
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), kSize - done)));
  }
  const std::string source = (dir / "source").string();
  const std::string remote = (dir / "remote").string();
  fs::copy_file(source, remote);
  const std::vector<std::string> ssh_options = peer.client_options();
  auto openssh = [&](bool download) {
    std::vector<std::string> args = ssh_options;
    if (scp) {
      args.insert(args.end(), {"-O", "-P", port});
      if (download) args.insert(args.end(), {"127.0.0.1:" + remote, (dir / "anchor-down").string()});
      else args.insert(args.end(), {source, "127.0.0.1:" + (dir / "anchor-up").string()});
      run_ok("/usr/bin/scp", args, failure);
      return;
    }
    const fs::path batch = dir / "batch";
    std::ofstream(batch) << (download ? "get " + remote + " " + (dir / "anchor-down").string()
                                      : "put " + source + " " + (dir / "anchor-up").string())
                         << "\n";
    args.insert(args.end(), {"-P", port, "-b", batch.string(), "127.0.0.1"});
    run_ok("/usr/bin/sftp", args, failure);
  };
  // After a failure the remaining rounds do nothing; the figures are not reported.
  auto ours = [&](bool download) {
    if (failure) return;
    const corvix::Status done =
        download ? corvix::transfer::transfer_download_file(tab, remote, dir / "ours-down", 0, nullptr)
                 : corvix::transfer::transfer_upload_file(tab, source, (dir / "ours-up").string(), 0, nullptr);
    std::error_code unknown;
    if (!done) failure = "transfer failed: " + done.error();
    else if (fs::file_size(dir / (download ? "ours-down" : "ours-up"), unknown) != kSize) failure = "size mismatch";
  };
  const std::string name = scp ? "scp" : "sftp";
  // Each round writes a new file and starts with nothing left to write back
  // from the one before: OpenSSH leaves its 500 MB in the page cache, which the
  // next round would pay for, and overwrites its old file in place, where we
  // would free the old one's blocks when our new file replaces it.
  const auto written_back = corvix::bench::files_removed_and_written_back(
      {dir / "ours-down", dir / "ours-up", dir / "anchor-down", dir / "anchor-up"});
  const auto down = corvix::bench::compare([&] { ours(true); }, [&] { openssh(true); }, 3, 1, written_back);
  if (failure) return fail(*failure);
  corvix::bench::report((name + " download 500 MB").c_str(), down);
  const auto up = corvix::bench::compare([&] { ours(false); }, [&] { openssh(false); }, 3, 1, written_back);
  if (failure) return fail(*failure);
  corvix::bench::report((name + " upload 500 MB").c_str(), up);
  corvix::bench::report(name.c_str(), down.ours_ms / down.anchor_ms > up.ours_ms / up.anchor_ms ? down : up);
}
