// Fuzzes the reading of an SFTP server's reply bodies: status, attributes,
// the names of a listing, limits and the extensions of the version reply, each
// over the whole input. Whatever the bytes, nothing reads past the body;
// attributes and the entries of a listing read back the same from the bytes
// written from them; only known extensions are taken up, with their versions.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transfer/ssh/sftp_session.h"

namespace {

namespace transfer = corvix::transfer;

void check(bool condition) {
  if (!condition) std::abort();
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

void put_string(std::string& out, std::string_view text) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

// The pairs a server always sends whole.
transfer::SftpAttrs as_pairs(transfer::SftpAttrs attrs) {
  if (!attrs.uid || !attrs.gid) attrs.uid = attrs.gid = std::nullopt;
  if (!attrs.atime || !attrs.mtime) attrs.atime = attrs.mtime = std::nullopt;
  return attrs;
}

void check_attrs(const transfer::SftpAttrs& attrs) {
  check(attrs == as_pairs(attrs));
  check(transfer::sftp_attrs_reply(transfer::sftp_attrs_bytes(attrs)) == attrs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  if (const auto status = transfer::sftp_status_reply(body)) {
    check(size >= 4 && status->text.size() <= size + 32);
    check(status->text.find(':') == std::string::npos || status->text.find(": ") != std::string::npos);
  }

  if (const auto attrs = transfer::sftp_attrs_reply(body)) {
    check(size >= 4);
    check_attrs(*attrs);
  }

  if (const auto entries = transfer::sftp_name_reply(body)) {
    check(entries->size() <= size / 12);
    std::string written;
    put_u32(written, static_cast<std::uint32_t>(entries->size()));
    for (const auto& entry : *entries) {
      check(entry.name.size() <= size);
      check_attrs(entry.attrs);
      put_string(written, entry.name);
      put_string(written, "");
      written += transfer::sftp_attrs_bytes(entry.attrs);
    }
    const auto again = transfer::sftp_name_reply(written);
    check(again && again->size() == entries->size());
    for (std::size_t i = 0; i < entries->size(); ++i)
      check((*again)[i].name == (*entries)[i].name && (*again)[i].attrs == (*entries)[i].attrs);
  }

  check(transfer::sftp_limits_reply(body).has_value() == (size >= 32));

  const auto extensions = transfer::sftp_version_extensions(body);
  check(extensions.size() <= 5);
  for (const auto& [name, version] : extensions) {
    check(name.ends_with("@openssh.com") && body.find(name) != std::string_view::npos);
    check(version == (name == "statvfs@openssh.com" ? "2" : "1"));
  }
  return 0;
}
