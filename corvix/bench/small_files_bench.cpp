// A tree of 2,000 files of about 20 bytes up and down over a loopback sshd,
// by our engine's tree transfers and by OpenSSH's sftp ("put -r", "get -r")
// in the same run, alternately. Every round's copy is compared with the
// source tree before the next round starts. Prints the figures of each
// direction; the last line is the larger ratio.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "bench_timing.h"
#include "transfer_peer.h"
#include "transfer/ssh/sftp_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using corvix::bench::run_ok;

constexpr const char* kName = "small-files";
constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;

int fail(const std::string& why) {
  std::fprintf(stderr, "%s: cannot measure: %s\n", kName, why.c_str());
  return 1;
}

// Every file below `root` by its relative path, with its bytes; folders as "/".
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code failed;
  for (auto it = fs::recursive_directory_iterator(root, failed); !failed && it != fs::recursive_directory_iterator();
       it.increment(failed)) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_directory()) {
      tree[rel] = "/";
      continue;
    }
    std::ostringstream bytes;
    bytes << std::ifstream(it->path(), std::ios::binary).rdbuf();
    tree[rel] = bytes.str();
  }
  return tree;
}

}  // namespace

int main() {
  corvix::bench::give_up_after(kName, std::chrono::minutes(30));
  corvix::bench::TransferPeer peer;
  if (peer.failure) return fail(*peer.failure);
  const fs::path& dir = peer.dir();
  std::optional<std::string> failure;
  corvix::ssh::SshConnection connection;
  if (const auto signed_in = peer.sign_in(connection); !signed_in) return fail("sign-in failed: " + signed_in.error());
  corvix::transfer::RemoteDirCache dirs;
  corvix::transfer::TransferRateLimiter limiter;
  const corvix::transfer::SshTab tab(connection, "bench", false, dirs, limiter);

  const fs::path source = dir / "source";
  for (int folder = 0; folder < kFolders; ++folder) {
    const fs::path sub = source / ("folder-" + std::to_string(folder));
    fs::create_directories(sub);
    for (int file = 0; file < kFilesPerFolder; ++file)
      std::ofstream(sub / ("file-" + std::to_string(file) + ".txt"))
          << "small file " << folder << "/" << file << "\n";  // about 20 bytes
  }
  const fs::path remote = dir / "remote";  // the download's source, on the server's side
  fs::copy(source, remote, fs::copy_options::recursive);
  const auto expected = tree_of(source);
  if (expected.size() != kFolders * (kFilesPerFolder + 1)) return fail("the source tree was not made");

  const std::vector<fs::path> copies{dir / "ours-up", dir / "ours-down", dir / "anchor-up", dir / "anchor-down"};
  // Before each round: the copy of the round before must equal the source;
  // then every copy is removed and nothing is left to write back.
  const auto checked_and_removed = [&] {
    for (const fs::path& copy : copies) {
      if (!fs::exists(copy)) continue;
      if (!failure && tree_of(copy) != expected) failure = copy.filename().string() + " differs from the source tree";
      std::error_code ignored;
      fs::remove_all(copy, ignored);
    }
    dirs.forget_dirs(tab.id());  // as a removal through the file manager does
    ::sync();
  };
  auto ours = [&](bool download) {
    if (failure) return;
    const auto moved = download ? corvix::transfer::transfer_download_tree(tab, remote.string(), dir / "ours-down", nullptr)
                                : corvix::transfer::transfer_upload_tree(tab, source, (dir / "ours-up").string(), nullptr);
    if (!moved) failure = "our tree transfer failed: " + moved.error();
    else if (moved.value().files != kFolders * kFilesPerFolder || moved.value().skipped != 0)
      failure = "our tree transfer moved " + std::to_string(moved.value().files) + " files and skipped " +
                std::to_string(moved.value().skipped);
  };
  auto openssh = [&](bool download) {
    if (failure) return;
    const fs::path batch = dir / "batch";
    std::ofstream(batch) << (download ? "get -r " + remote.string() + " " + (dir / "anchor-down").string()
                                      : "put -r " + source.string() + " " + (dir / "anchor-up").string())
                         << "\n";
    std::vector<std::string> args = peer.client_options();
    args.insert(args.end(), {"-P", peer.port(), "-b", batch.string(), "127.0.0.1"});
    run_ok("/usr/bin/sftp", args, failure);
  };
  const auto up = corvix::bench::compare([&] { ours(false); }, [&] { openssh(false); }, 5, 1, checked_and_removed);
  checked_and_removed();
  if (failure) return fail(*failure);
  corvix::bench::report("small-files upload 2000 files", up);
  const auto down = corvix::bench::compare([&] { ours(true); }, [&] { openssh(true); }, 5, 1, checked_and_removed);
  checked_and_removed();
  if (failure) return fail(*failure);
  corvix::bench::report("small-files download 2000 files", down);
  corvix::bench::report(kName, down.ours_ms / down.anchor_ms > up.ours_ms / up.anchor_ms ? down : up);
}
