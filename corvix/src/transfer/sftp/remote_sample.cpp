#include "transfer/sftp/remote_sample.h"

#include <algorithm>

#include "transfer/common/encoding_guess.h"
#include "transfer/sftp/remote_paths.h"
#include "transfer/ssh/scp.h"
#include "transfer/ssh/sftp_session.h"

namespace corvix::transfer::sftp {

namespace {

// One byte past the sample tells whether the file goes on.
constexpr std::size_t kWanted = kEncodingSampleBytes + 1;

EncodingGuess guess_of(const std::string& bytes) {
  const bool cut = bytes.size() > kEncodingSampleBytes;
  return detect_text_encoding(std::string_view(bytes).substr(0, kEncodingSampleBytes), cut);
}

Result<std::string> sftp_sample(const SshTab& tab, const std::string& path) {
  auto session = SftpSession::open(tab.connection());
  if (!session) return session.failure();
  SftpSession& sftp = *session.value();
  auto handle = sftp.open_file(path, kSftpRead);
  if (!handle) return handle.failure().with_context("Failed to open remote file for encoding detection");
  std::string bytes;
  Status read;
  while (bytes.size() < kWanted) {
    auto piece = sftp.read(handle.value(), bytes.size(), kWanted - bytes.size());
    if (!piece) {
      read = piece.failure().with_context("Failed to read remote file sample");
      break;
    }
    if (piece.value().empty()) break;
    bytes += piece.value();
  }
  sftp.close(handle.value());
  if (!read) return read.failure();
  return bytes;
}

// SCP sends the whole file: what follows the sample is read past, not kept.
Result<std::string> scp_sample(const SshTab& tab, const std::string& path) {
  std::string bytes;
  const ScpReceiver receiver{[](std::uint64_t) { return Status{}; },
                             [&bytes](std::string_view data) {
                               bytes.append(data.substr(0, kWanted - std::min(kWanted, bytes.size())));
                               return Status{};
                             }};
  if (auto fetched = scp_download(tab, path, receiver); !fetched) return fetched.failure();
  return bytes;
}

}  // namespace

Result<EncodingGuess> detect_remote_encoding(const SshTab& tab, const std::string& path) {
  const std::string target = remote_bytes(path);
  auto sample = tab.uses_scp() ? scp_sample(tab, target) : sftp_sample(tab, target);
  if (!sample) return sample.failure();
  return guess_of(sample.value());
}

}  // namespace corvix::transfer::sftp
