#include "account/device_identity.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "base/log.h"
#include "base/unicode_text.h"
#include "core/data_dir.h"
#include "core/data_file_lock.h"
#include "platform/files.h"
#include "state/credentials.h"

namespace corvix::account {

namespace {

constexpr std::string_view kCredentialEntry = "device-credential";
constexpr std::uint64_t kMachineIdLimit = 1024;

std::filesystem::path identity_path() { return store::data_dir() / "device-identity.json"; }

Status write_identity(const DeviceIdentity& identity) {
  const std::filesystem::path path = identity_path();
  if (const Status written = platform::write_file_atomic(path, record::to_text(identity, record::Style::pretty)); !written)
    return Error{"写入设备身份失败 " + path.string() + ": " + written.error(), written.failure().kind};
  return {};
}

// The value the fingerprint is made from: the machine id, or a random one.
std::string fingerprint_source() {
  if (auto read = platform::read_file_capped("/etc/machine-id", kMachineIdLimit); read && !read.value().too_large) {
    const std::string_view id = trim_white_space(read.value().bytes);
    if (!id.empty()) return std::string(id);
  }
  std::array<std::uint64_t, 2> random{};
  // OpenSSL's generator fails only without an entropy source.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), sizeof random) != 1) std::abort();
  return "rand:" + std::to_string(random[0]) + std::to_string(random[1]);
}

bool is_blank(const char* text) { return trim_white_space(text).empty(); }

// 0 for 192.168/16, 1 for 10/8, 2 for 172.16/12; none for any other address.
std::optional<int> private_rank(std::uint32_t address) {
  const unsigned first = address >> 24, second = (address >> 16) & 0xFF;
  if (first == 192 && second == 168) return 0;
  if (first == 10) return 1;
  if (first == 172 && second >= 16 && second <= 31) return 2;
  return std::nullopt;
}

std::string dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) +
         "." + std::to_string(address & 0xFF);
}

// The local address a UDP socket "connected" to the target would use; no
// packet is sent.
std::optional<std::uint32_t> probe_local_address(const char* target, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  std::optional<std::uint32_t> local;
  sockaddr_in mine{};
  socklen_t size = sizeof mine;
  if (::inet_pton(AF_INET, target, &to.sin_addr) == 1 && ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &size) == 0 && mine.sin_family == AF_INET)
    local = ntohl(mine.sin_addr.s_addr);
  ::close(fd);
  return local;
}

}  // namespace

DeviceIdentity load_device_identity() {
  const auto text = platform::read_file(identity_path());
  if (!text || !text.value()) return {};
  auto identity = record::from_text<DeviceIdentity>(*text.value());
  return identity ? std::move(identity).value() : DeviceIdentity{};
}

Status save_device_identity(const DeviceIdentity& identity) {
  const store::DataFileLock lock(identity_path());
  if (!lock.status()) return Error{"写入设备身份失败 " + identity_path().string() + ": " + lock.status().error()};
  return write_identity(identity);
}

Status update_device_identity(const std::function<void(DeviceIdentity&)>& change) {
  const store::DataFileLock lock(identity_path());
  if (!lock.status()) return Error{"写入设备身份失败 " + identity_path().string() + ": " + lock.status().error()};
  DeviceIdentity identity = load_device_identity();
  change(identity);
  return write_identity(identity);
}

std::string fingerprint_hash(std::string_view data) {
  const std::string input = "zembrik-device-v1|" + std::string(data);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) (out += kDigits[digest[i] >> 4]) += kDigits[digest[i] & 15];
  return out;
}

std::string device_fingerprint() {
  static std::mutex cache_mutex;
  static std::string cached;
  const std::lock_guard guard(cache_mutex);
  if (!cached.empty()) return cached;
  if (DeviceIdentity stored = load_device_identity(); !stored.fingerprint.empty()) return cached = stored.fingerprint;
  std::string made;
  const Status saved = update_device_identity([&made](DeviceIdentity& identity) {
    // Another process may have stored one since.
    if (identity.fingerprint.empty()) identity.fingerprint = fingerprint_hash(fingerprint_source());
    made = identity.fingerprint;
  });
  if (made.empty()) made = fingerprint_hash(fingerprint_source());
  if (!saved) log::error(kDevicesLogTarget, "[devices] 指纹落盘失败: " + saved.error());
  return cached = made;
}

std::optional<std::string> load_device_credential() {
  auto stored = store::credential_lookup(kCredentialEntry);
  if (!stored || !stored.value() || stored.value()->empty()) return std::nullopt;
  return std::move(stored).value();
}

bool save_device_credential(std::string_view credential) {
  if (const Status written = store::credential_write(kCredentialEntry, credential); !written) {
    log::error(kDevicesLogTarget, "[devices] 保存设备凭据失败: " + written.error());
    return false;
  }
  return true;
}

void delete_device_credential() { (void)store::credential_remove(kCredentialEntry); }

std::string host_name() {
  if (const char* computer = std::getenv("COMPUTERNAME"); computer && !is_blank(computer)) return computer;
  if (const char* domain = std::getenv("USERDOMAIN")) return domain;
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) == 0 && name[0]) return name.data();
  return "unknown";
}

std::string os_version_text() {
  static const std::string text = [] {
    utsname names{};
    if (::uname(&names) != 0 || !names.sysname[0]) return std::string("linux");
    return std::string(names.sysname) + " " + names.release;
  }();
  return text;
}

bool is_virtual_adapter(std::string_view label) {
  std::string lower(label);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const std::string_view word :
       {"vmware", "virtualbox", "vbox", "hyper-v", "wsl", "tap-", "tun-", "zerotier", "tailscale", "radmin", "npcap", "loopback"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::string choose_lan_address(const std::vector<std::pair<std::string, std::uint32_t>>& addresses) {
  std::optional<std::pair<int, std::uint32_t>> best;
  for (const auto& [label, address] : addresses) {
    const auto rank = private_rank(address);
    if (!rank || is_virtual_adapter(label)) continue;
    if (!best || *rank < best->first) best = std::pair{*rank, address};
  }
  return best ? dotted(best->second) : std::string();
}

std::string local_lan_ip() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    std::vector<std::pair<std::string, std::uint32_t>> addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      if (!(entry->ifa_flags & IFF_UP) || !entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      addresses.emplace_back(entry->ifa_name ? entry->ifa_name : "", ntohl(address->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    return choose_lan_address(addresses);
  }
  // Without the interface list: the address the routes would pick. Two public
  // resolvers on port 80, then two private broadcast addresses.
  static constexpr std::pair<const char*, std::uint16_t> kProbes[] = {
      {"1.1.1.1", 80}, {"8.8.8.8", 80}, {"10.255.255.255", 9}, {"192.168.255.255", 9}};
  for (const auto& [target, port] : kProbes)
    if (const auto local = probe_local_address(target, port); local && private_rank(*local)) return dotted(*local);
  return {};
}

}  // namespace corvix::account
