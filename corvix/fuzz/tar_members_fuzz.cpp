// Fuzzes the check of a received tar archive, over the input as the archive,
// as it came and with every block's checksum made right (so that mutations
// reach the fields behind it). Whatever the bytes, the check neither crashes
// nor reads past the file; a plan names only what it counts, at most one
// member per header block, and no name that is absolute or climbs out.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/ssh/tar_members.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::size_t kBlock = 512;

bool stays_inside(std::string_view name) {
  if (name.starts_with('/')) return false;
  while (!name.empty()) {
    const auto slash = name.find('/');
    if (name.substr(0, slash) == "..") return false;
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
  }
  return true;
}

void check_archive(std::string_view archive) {
  const int fd = ::memfd_create("archive", MFD_CLOEXEC);
  check(fd >= 0);
  check(::write(fd, archive.data(), archive.size()) == static_cast<ssize_t>(archive.size()));
  const auto plan = corvix::transfer::check_tar_archive(fd);
  ::close(fd);
  if (!plan) {
    check(!plan.error().empty());
    return;
  }
  const auto& taken = plan.value();
  check(taken.extract.size() == std::size_t{taken.files} + taken.dirs);
  check(std::size_t{taken.files} + taken.dirs + taken.skipped <= archive.size() / kBlock);
  for (const auto& name : taken.extract) check(!name.empty() && stays_inside(name));
}

// Every block's checksum field as a valid header's would be.
std::string with_checksums(std::string_view archive) {
  std::string fixed(archive);
  for (std::size_t at = 0; at + kBlock <= fixed.size(); at += kBlock) {
    char* header = fixed.data() + at;
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    if (sum == 8 * ' ') continue;  // an end block stays all zeros
    std::snprintf(header + 148, 8, "%06o", sum & 0777777);
    header[155] = ' ';
  }
  return fixed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view archive(reinterpret_cast<const char*>(data), size);
  check_archive(archive);
  check_archive(with_checksums(archive));
  return 0;
}
