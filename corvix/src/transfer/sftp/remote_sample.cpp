#include "transfer/sftp/remote_sample.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "transfer/common/encoding_guess.h"
#include "transfer/sftp/remote_paths.h"
#include "transfer/ssh/scp.h"
#include "transfer/ssh/sftp_session.h"

namespace corvix::transfer::sftp {

namespace {

namespace fs = std::filesystem;

// One byte past the sample tells whether the file goes on.
constexpr std::size_t kWanted = kEncodingSampleBytes + 1;

EncodingGuess guess_of(const std::string& bytes) {
  const bool cut = bytes.size() > kEncodingSampleBytes;
  return detect_text_encoding(std::string_view(bytes).substr(0, kEncodingSampleBytes), cut);
}

Result<std::string> sftp_sample(const SshTab& tab, const std::string& path) {
  auto session = SftpSession::open(tab.connection());
  if (!session) return Error{session.error()};
  SftpSession& sftp = *session.value();
  auto handle = sftp.open_file(path, kSftpRead);
  if (!handle) return Error{"Failed to open remote file for encoding detection: " + handle.error()};
  std::string bytes;
  Status read;
  while (bytes.size() < kWanted) {
    auto piece = sftp.read(handle.value(), bytes.size(), kWanted - bytes.size());
    if (!piece) {
      read = Error{"Failed to read remote file sample: " + piece.error()};
      break;
    }
    if (piece.value().empty()) break;
    bytes += piece.value();
  }
  sftp.close(handle.value());
  if (!read) return Error{read.error()};
  return bytes;
}

// A private folder (mode 0700) removed with everything in it when it goes.
class PrivateTempDir {
 public:
  static Result<PrivateTempDir> make() {
    std::string pattern = (fs::temp_directory_path() / "zembrik-sample-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return Error{"Failed to create temporary folder"};
    return PrivateTempDir(pattern);
  }
  PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateTempDir& operator=(PrivateTempDir&&) = delete;
  ~PrivateTempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit PrivateTempDir(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

Result<std::string> scp_sample(const SshTab& tab, const std::string& path) {
  auto folder = PrivateTempDir::make();
  if (!folder) return Error{folder.error()};
  const fs::path copy = folder.value().path() / "sample";
  if (auto fetched = scp_download_file(tab, path, copy); !fetched) return Error{fetched.error()};
  std::ifstream in(copy, std::ios::binary);
  std::string bytes(kWanted, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

Result<EncodingGuess> detect_remote_encoding(const SshTab& tab, const std::string& path) {
  const std::string target = remote_bytes(path);
  auto sample = tab.uses_scp() ? scp_sample(tab, target) : sftp_sample(tab, target);
  if (!sample) return Error{sample.error()};
  return guess_of(sample.value());
}

}  // namespace corvix::transfer::sftp
