// The update check against the release manifest and the verified installer
// download.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/record/record.h"
#include "core/base.h"

namespace corvix::update {

using Json = record::Json;

inline constexpr std::string_view kProgramVersion = CORVIX_VERSION;

struct UpdateCheckResult {
  bool hasUpdate = false;
  std::string localVersion;
  std::string latestVersion;
  std::string releaseDate;
  std::string changelogZh;
  std::string changelogEn;
  std::string downloadUrl;
  std::string installerUrl;
  std::string installerSha256;

  bool operator==(const UpdateCheckResult&) const = default;
};

enum class InstallerKind { exe, msi };

// The first three dot-separated numbers, a missing or unreadable one as 0.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

// The manifest's fields (defaults for missing or non-text ones) compared
// with the program's version.
UpdateCheckResult read_manifest(const Json& manifest);

// https, with a host that is the service host or one of its subdomains.
bool is_trusted_installer_url(std::string_view url, std::string_view service_host);
std::string untrusted_url_message(std::string_view url);

// By the path's ending, case aside: ".exe" or ".msi".
std::optional<InstallerKind> installer_kind(std::string_view url);

// The manifest's digest, trimmed and lower case, when it is 64 hex digits.
Result<std::string> expected_installer_digest(std::string_view manifest_digest);
// Compares the computed digest (lower-case hex) with the expected one.
Status verify_installer_sha256(std::string_view computed, std::string_view expected);

struct Limits {
  std::chrono::milliseconds manifest_timeout{10000};
  std::chrono::milliseconds download_timeout{300000};
  std::uint64_t installer_limit = std::uint64_t{2} * 1024 * 1024 * 1024;
  int redirect_limit = 5;
};

Result<UpdateCheckResult> update_check(const Limits& limits = {});

// Checks the URL, fetches the manifest again and takes the installer's URL
// and digest from it, downloads the installer into a private folder under the
// temporary folder, keeps it only when its digest matches, then starts it.
// The verified installer stays in its folder; starting it is the platform's.
Status update_install(std::string_view installer_url, const Limits& limits = {});

}  // namespace corvix::update

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::update::UpdateCheckResult, hasUpdate, localVersion, latestVersion, releaseDate, changelogZh,
               changelogEn, downloadUrl, installerUrl, installerSha256);

}  // namespace zembrik::record
