// ftp: a 500 MB file downloaded from and uploaded to vsftpd on loopback, by
// our client and by curl (ftp://) against the same server in the same run.
// The harness's lines per direction; the last line is the larger of the two ratios.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "bench_timing.h"
#include "child_process.h"
#include "transfer/ftp/files.h"
#include "transfer/ftp/session.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using corvix::testing::ChildProcess;
namespace ftp = corvix::transfer::ftp;

constexpr std::size_t kSize = 500u * 1000 * 1000;

void make_file(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
  for (std::size_t written = 0; written < kSize; written += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), kSize - written)));
}

void curl(const std::vector<std::string>& args) {
  ChildProcess child("/usr/bin/curl", args, ChildProcess::Output::stderr_discarded);
  const auto code = child.wait_exit(std::chrono::minutes(5));
  if (code != 0) {
    std::fprintf(stderr, "bench_ftp: curl failed\n");
    std::exit(1);
  }
}

// `output` is the file the transfer makes, checked for its size.
void ours(const ftp::FtpSettings& settings, bool download, const fs::path& local, const fs::path& output) {
  auto session = ftp::FtpSession::connect(settings);
  const corvix::Status done = !session ? corvix::Status(session.failure())
                              : download ? ftp::ftp_download_file(session.value(), "big.bin", local, ftp::Parents::keep)
                                         : ftp::ftp_upload_file(session.value(), local, "ours-up.bin");
  std::error_code unknown;
  if (!done || fs::file_size(output, unknown) != kSize) {
    std::fprintf(stderr, "bench_ftp: %s\n", done ? "a transfer came out short" : done.error().c_str());
    std::exit(1);
  }
}

}  // namespace

int main() {
  corvix::bench::give_up_after("ftp", std::chrono::minutes(20));
  zembrik::log::set_filter(zembrik::log::filter_from_env());
  const zembrik::testing::TempFolder scratch;
  const fs::path& folder = scratch.path();
  ChildProcess peers("/usr/bin/python3", {CORVIX_FTP_PEERS, folder.string()}, ChildProcess::Output::stderr_discarded);
  if (!peers.wait_for([](const std::string& line) { return line.rfind("ready ", 0) == 0; }, std::chrono::seconds(60))) {
    std::fprintf(stderr, "bench_ftp: the peers did not start\n");
    return 1;
  }
  nlohmann::json ports;
  for (const auto& line : peers.lines())
    if (line.rfind("ready ", 0) == 0) ports = nlohmann::json::parse(line.substr(6));
  const auto port = ports["vsftpd_plain"].get<std::uint16_t>();
  ftp::FtpSettings settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  settings.user = "anonymous";
  settings.password = "bench";
  const std::string base = "ftp://anonymous:bench@127.0.0.1:" + std::to_string(port) + "/";

  make_file(folder / "vsftpd_plain" / "big.bin");
  make_file(folder / "source.bin");
  const fs::path ours_out = folder / "ours-down.bin";
  const fs::path curl_out = folder / "curl-down.bin";

  // Each round writes a new file and starts with nothing left to write back
  // from the one before: curl leaves its 500 MB in the page cache, which the
  // next round would pay for, and we would free the old file's blocks when our
  // new one replaces it, where curl truncates.
  const fs::path served = folder / "vsftpd_plain";
  const fs::path ours_up = served / "ours-up.bin";
  const auto written_back =
      corvix::bench::files_removed_and_written_back({ours_out, curl_out, ours_up, served / "curl-up.bin"});
  const auto down = corvix::bench::compare([&] { ours(settings, true, ours_out, ours_out); },
                                           [&] { curl({"-sS", "-o", curl_out.string(), base + "big.bin"}); }, 3, 1,
                                           written_back);
  const auto up = corvix::bench::compare(
      [&] { ours(settings, false, folder / "source.bin", ours_up); },
      [&] { curl({"-sS", "-T", (folder / "source.bin").string(), base + "curl-up.bin"}); }, 3, 1, written_back);
  corvix::bench::report("ftp download", down);
  corvix::bench::report("ftp upload", up);
  corvix::bench::report("ftp", down.ours_ms / down.anchor_ms > up.ours_ms / up.anchor_ms ? down : up);
  return 0;
}
