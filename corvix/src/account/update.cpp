#include "account/update.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "account/service_api.h"
#include "net/http/url.h"
#include "platform/installer.h"
#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix::update {

namespace fs = std::filesystem;

namespace {

constexpr http::DocumentMessages kManifestMessages{
    "Failed to request update endpoint: ",
    "Failed to read update response: ",
    "Update endpoint returned an error status: HTTP ",
    "Failed to parse update response: ",
};

std::uint64_t version_piece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0;  // overflow
    value = value * 10 + digit;
  }
  return value;
}

std::array<std::uint64_t, 3> version_numbers(std::string_view version) {
  std::array<std::uint64_t, 3> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::size_t dot = version.find('.');
    numbers[i] = version_piece(version.substr(0, dot));
    if (dot == std::string_view::npos) break;
    version.remove_prefix(dot + 1);
  }
  return numbers;
}

// The first present key decides: a value that is not text gives the default.
std::string manifest_text(const Json& manifest, std::initializer_list<const char*> keys, std::string_view fallback) {
  if (!manifest.is_object()) return std::string(fallback);
  for (const char* key : keys) {
    const auto found = manifest.find(key);
    if (found == manifest.end()) continue;
    return found->is_string() ? found->get<std::string>() : std::string(fallback);
  }
  return std::string(fallback);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string hex(const unsigned char* bytes, unsigned length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The download's private file: written and hashed chunk by chunk, bounded in size.
class InstallerFile : public http::BodySink {
 public:
  InstallerFile(int fd, std::uint64_t limit) : fd_(fd), limit_(limit), digest_(EVP_MD_CTX_new()) {
    if (digest_) EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr);
  }
  ~InstallerFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  bool write(std::string_view chunk) override {
    if (written_ + chunk.size() > limit_) {
      failure_ = "the installer is larger than " + std::to_string(limit_) + " bytes";
      return false;
    }
    if (!digest_ || EVP_DigestUpdate(digest_.get(), chunk.data(), chunk.size()) != 1) {
      failure_ = "cannot compute the digest";
      return false;
    }
    while (!chunk.empty()) {
      const ssize_t n = ::write(fd_, chunk.data(), chunk.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        failure_ = std::strerror(errno);
        return false;
      }
      chunk.remove_prefix(static_cast<std::size_t>(n));
      written_ += static_cast<std::uint64_t>(n);
    }
    return true;
  }
  std::string failure() const override { return failure_; }

  std::string digest() {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(digest_.get(), bytes, &length);
    return hex(bytes, length);
  }

  // Flushes and closes the file; the system's error text on failure.
  Status finish() {
    const int fd = fd_;
    fd_ = -1;
    if (::fsync(fd) != 0) {
      const int error = errno;
      ::close(fd);
      return Error{std::strerror(error)};
    }
    if (::close(fd) != 0) return Error{std::strerror(errno)};
    return {};
  }

 private:
  int fd_;
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest_;
  std::string failure_;
};

// The private folder of one download; removed again unless kept.
class UpdateFolder {
 public:
  static Result<UpdateFolder> create() {
    std::error_code ec;
    const fs::path temporary = fs::temp_directory_path(ec);
    if (ec) return Error{ec.message()};
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const long long nanos = since_epoch.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1000000000;
    fs::path folder = temporary / ("zembrik-shell-update-" + std::to_string(::getpid()) + "-" + std::to_string(nanos));
    if (::mkdir(folder.c_str(), 0700) != 0) return Error{std::strerror(errno)};  // exclusive: never an existing folder
    return UpdateFolder(std::move(folder));
  }
  UpdateFolder(UpdateFolder&& other) noexcept : path_(std::move(other.path_)), keep_(other.keep_) { other.keep_ = true; }
  ~UpdateFolder() {
    if (keep_) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  explicit UpdateFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
  bool keep_ = false;
};

Status download(std::string url, InstallerFile& file, const Limits& limits) {
  const std::string host = http::service_host();
  const auto deadline = std::chrono::steady_clock::now() + limits.download_timeout;
  for (int hop = 0; hop <= limits.redirect_limit; ++hop) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) return Error{"Failed to download installer: the time limit ran out"};
    http::Request request;
    request.url = url;
    request.timeout = remaining;
    request.https_only = true;
    request.sink = &file;
    auto outcome = http::perform(request);
    if (auto* failure = std::get_if<http::Failure>(&outcome)) {
      switch (failure->stage) {
        case http::Stage::create: return Error{"Failed to create update client: " + failure->message};
        case http::Stage::send: return Error{"Failed to download installer: " + failure->message};
        case http::Stage::read: return Error{"Failed to read installer bytes: " + failure->message};
      }
    }
    const http::Response& response = std::get<http::Response>(outcome);
    if (response.status >= 300 && response.status <= 399 && response.location) {
      if (!is_trusted_installer_url(*response.location, host)) return Error{untrusted_url_message(*response.location)};
      url = *response.location;
      continue;
    }
    if (response.status < 200 || response.status > 299)
      return Error{"Installer download failed: HTTP " + std::to_string(response.status) + " " + std::string(http::reason_phrase(response.status))};
    return {};
  }
  return Error{"Failed to download installer: more than " + std::to_string(limits.redirect_limit) + " redirects"};
}

}  // namespace

std::strong_ordering compare_versions(std::string_view a, std::string_view b) { return version_numbers(a) <=> version_numbers(b); }

UpdateCheckResult read_manifest(const Json& manifest) {
  UpdateCheckResult result;
  result.localVersion = std::string(kProgramVersion);
  result.latestVersion = manifest_text(manifest, {"version", "latest_version"}, "0.0.0");
  result.downloadUrl = manifest_text(manifest, {"download_url"}, "");
  result.installerUrl = manifest_text(manifest, {"installer_url", "installerUrl"}, "");
  result.installerSha256 = manifest_text(manifest, {"installer_sha256", "installerSha256"}, "");
  result.releaseDate = manifest_text(manifest, {"release_date"}, "");
  result.changelogZh = manifest_text(manifest, {"changelog_zh", "release_notes", "changelog"}, "");
  result.changelogEn = manifest_text(manifest, {"changelog_en", "release_notes_en", "release_notes"}, "");
  result.hasUpdate = compare_versions(result.latestVersion, kProgramVersion) == std::strong_ordering::greater;
  return result;
}

bool is_trusted_installer_url(std::string_view url, std::string_view service_host) {
  const auto parts = http::parse_url(url);
  if (!parts || parts->scheme != "https" || parts->host.empty() || service_host.empty()) return false;
  const std::string& host = parts->host;
  if (host == service_host) return true;
  return host.size() > service_host.size() && host.ends_with(service_host) &&
         host[host.size() - service_host.size() - 1] == '.';
}

std::string untrusted_url_message(std::string_view url) {
  return "安装包地址不在可信域名内（" + std::string(url) + "）—— 已中止。这可能是发布清单被改过或网络被劫持，请到官网手动下载。";
}

std::optional<InstallerKind> installer_kind(std::string_view url) {
  const auto parts = http::parse_url(url);
  if (!parts) return std::nullopt;
  const std::string path = ascii_lower(parts->path);
  if (path.ends_with(".msi")) return InstallerKind::msi;
  if (path.ends_with(".exe")) return InstallerKind::exe;
  return std::nullopt;
}

Result<std::string> expected_installer_digest(std::string_view manifest_digest) {
  const std::string expected = ascii_lower(trim_white_space(manifest_digest));
  if (expected.empty())
    return Error{"发布清单里没有安装包摘要（installer_sha256）—— 无法确认下载到的东西没被换过，已中止。请到官网手动下载。"};
  const bool hex_digits = expected.size() == 64 && expected.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (!hex_digits) return Error{"发布清单里的安装包摘要不是有效的 SHA-256（" + std::string(manifest_digest) + "）—— 已中止"};
  return expected;
}

Status verify_installer_sha256(std::string_view computed, std::string_view expected) {
  if (computed == expected) return {};
  return Error{"下载到的安装包与清单不符：摘要 " + std::string(computed) + " ≠ 期望 " + std::string(expected) +
               "。已中止，文件不会被执行 —— 请到官网手动下载。"};
}

Result<UpdateCheckResult> update_check(const Limits& limits) {
  auto manifest = http::fetch_service_document(http::service_base_url() + "/api/version.json", limits.manifest_timeout, kManifestMessages);
  if (!manifest) return manifest.failure();
  return read_manifest(manifest.value());
}

Status update_install(std::string_view installer_url, const Limits& limits) {
  const std::string url(trim_white_space(installer_url));
  if (url.empty()) return Error{"Installer URL is empty."};
  if (!is_trusted_installer_url(url, http::service_host())) return Error{untrusted_url_message(url)};
  const auto kind = installer_kind(url);
  if (!kind) return Error{"Installer URL must point to a .exe or .msi file."};

  // The digest comes from the manifest fetched here, never from the caller.
  auto manifest = update_check(limits);
  if (!manifest) return manifest.failure();
  if (trim_white_space(manifest.value().installerUrl) != url)
    return Error{"安装包地址与发布清单不符（" + url + "）—— 已中止。请到官网手动下载。"};
  auto expected = expected_installer_digest(manifest.value().installerSha256);
  if (!expected) return expected.failure();

  auto folder = UpdateFolder::create();
  if (!folder) return folder.failure().with_context("Failed to prepare update directory");
  const std::string name = std::string("ZembrikShell-installer.") + (*kind == InstallerKind::msi ? "msi" : "exe");
  const fs::path partial = folder.value().path() / (name + ".part");
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error{std::string("Failed to save installer: ") + std::strerror(errno)};
  InstallerFile file(fd, limits.installer_limit);
  if (auto downloaded = download(url, file, limits); !downloaded) return downloaded;
  if (auto verified = verify_installer_sha256(file.digest(), expected.value()); !verified) return verified;
  if (auto finished = file.finish(); !finished) return finished.failure().with_context("Failed to save installer");
  const fs::path installer = folder.value().path() / name;
  if (::rename(partial.c_str(), installer.c_str()) != 0) return Error{std::string("Failed to save installer: ") + std::strerror(errno)};
  folder.value().keep();

  const auto type = *kind == InstallerKind::msi ? platform::InstallerType::msi : platform::InstallerType::exe;
  if (auto started = platform::start_installer(installer, type); !started) {
    return started.failure().with_context("Failed to start installer");
  }
  return {};
}

}  // namespace corvix::update
