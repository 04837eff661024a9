// An SFTP version 3 client over a subsystem channel of a connection: the
// OpenSSH extensions limits, hardlink, fsync, statvfs and posix-rename taken
// up when offered with their version, a time limit on every reply, and
// pipelined reads and writes with many requests in flight, each as long as
// the server's limits allow. Every exchange is bounded as a whole too: the
// server must keep a minimum rate while it is waited on, and one listing ends
// after an overall time limit or too many empty answers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base.h"
#include "transfer/common/rate_watch.h"
#include "transfer/ssh/channel_stream.h"

namespace corvix::transfer {

enum SftpOpenFlags : std::uint32_t {
  kSftpRead = 0x01,
  kSftpWrite = 0x02,
  kSftpAppend = 0x04,
  kSftpCreate = 0x08,
  kSftpTruncate = 0x10,
  kSftpExclusive = 0x20,
};

struct SftpAttrs {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> uid, gid;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> atime, mtime;

  bool is_dir() const { return permissions && (*permissions & 0170000) == 0040000; }
  bool is_link() const { return permissions && (*permissions & 0170000) == 0120000; }
  bool is_regular() const { return permissions && (*permissions & 0170000) == 0100000; }

  bool operator==(const SftpAttrs&) const = default;
};

struct SftpEntry {
  std::string name;  // as the server sent it; check it before use
  SftpAttrs attrs;
};

struct SftpLimits {
  std::uint64_t max_packet = 34000;
  std::uint64_t max_read = 32768;
  std::uint64_t max_write = 32768;
  std::uint64_t max_open = 0;
};

// The bodies of the server's replies (after type and id), read apart from the
// channel; none when a field runs past the end.
struct SftpStatus {
  std::uint32_t code = 0;
  std::string text;  // the status's name, then the server's message unless it names the status itself
};
std::optional<SftpStatus> sftp_status_reply(std::string_view body);
std::optional<SftpAttrs> sftp_attrs_reply(std::string_view body);
// The entries of a NAME reply to READDIR; their long names are passed over.
std::optional<std::vector<SftpEntry>> sftp_name_reply(std::string_view body);
// The limits as answered, zeros included.
std::optional<SftpLimits> sftp_limits_reply(std::string_view body);
// The extensions of a VERSION reply that are taken up, with their versions.
std::map<std::string, std::string> sftp_version_extensions(std::string_view body);
// The attribute bytes of a request: what `attrs` holds, the owner and the
// times only as pairs.
std::string sftp_attrs_bytes(const SftpAttrs& attrs);

class SftpSession {
 public:
  static constexpr std::chrono::seconds kReplyLimit{10};  // the version exchange's too
  static constexpr std::size_t kMaxLength = 256 * 1024;     // the longest read or write request
  static constexpr std::uint32_t kMaxPacket = 512 * 1024;   // the longest packet taken from the server
  static constexpr std::size_t kInFlight = 64;              // requests outstanding in a pipelined transfer
  static constexpr std::size_t kMaxEntries = 1'000'000;     // entries of one listing
  static constexpr std::size_t kMaxListingBytes = 64 << 20;  // bytes of names in one listing
  // One listing as a whole: OpenSSH sends about a hundred names an answer, so
  // a folder of 100,000 entries over a 100 ms round trip takes about 100 s.
  static constexpr std::chrono::seconds kListingLimit{180};
  // Answers without a name in one listing: a server sends none of them
  // before the end (an EOF status) unless it means to go on for ever.
  static constexpr std::size_t kMaxEmptyAnswers = 64;

  // Channel, subsystem and version exchange; the texts callers show on failure.
  static Result<std::unique_ptr<SftpSession>> open(ssh::SshConnection& connection);

  bool offers(const std::string& extension) const;  // taken up with its expected version
  void set_listing_limit(std::chrono::milliseconds limit) { listing_limit_ = limit; }
  // What the server must deliver while it is waited on: data bytes read,
  // bytes whose write it confirmed, or the whole answer of any other request.
  void set_min_rate(MinRate rate) { rate_.set_rate(rate); }
  const SftpLimits& limits() const { return limits_; }

  Result<std::string> open_file(const std::string& path, std::uint32_t flags);
  Status close(const std::string& handle);
  Result<SftpAttrs> stat(const std::string& path);
  Result<SftpAttrs> lstat(const std::string& path);
  Result<SftpAttrs> fstat(const std::string& handle);
  Result<std::string> realpath(const std::string& path);
  Status mkdir(const std::string& path);
  Status remove(const std::string& path);
  Status rmdir(const std::string& path);
  Status rename(const std::string& from, const std::string& to);
  // Sets what `attrs` holds; the owner only as a pair, the times only as a pair.
  Status setstat(const std::string& path, const SftpAttrs& attrs);
  // The same on an open file.
  Status fsetstat(const std::string& handle, const SftpAttrs& attrs);
  // posix-rename@openssh.com: replaces an existing target in one step.
  Status posix_rename(const std::string& from, const std::string& to);
  Status fsync(const std::string& handle);
  Result<std::vector<SftpEntry>> list(const std::string& path);

  // From `offset` to the end of the file, in order; `sink` may stop the read
  // with an error. Answers the number of bytes read.
  Result<std::uint64_t> read_all(const std::string& handle, std::uint64_t offset,
                                 const std::function<Status(std::string_view)>& sink);
  // One read request: up to `length` bytes at `offset`, empty at the end of the file.
  Result<std::string> read(const std::string& handle, std::uint64_t offset, std::size_t length);
  // What `source` yields (0 at its end) written from `offset`; `written` hears
  // each acknowledged length in order.
  Status write_all(const std::string& handle, std::uint64_t offset,
                   const std::function<Result<std::size_t>(char*, std::size_t)>& source,
                   const std::function<void(std::size_t)>& written = {});

  struct Packet {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    std::string body;  // after type and id
  };

  // Requests sent without waiting for their replies, for transfers that keep
  // several files in flight: each answers the id its reply will carry, and the
  // replies come back through next_reply() in the order the server sends them.
  Result<std::uint32_t> post_open(const std::string& path, std::uint32_t flags);
  Result<std::uint32_t> post_read(const std::string& handle, std::uint64_t offset, std::uint32_t length);
  Result<std::uint32_t> post_write(const std::string& handle, std::uint64_t offset, std::string_view data);
  Result<std::uint32_t> post_close(const std::string& handle);
  Result<std::uint32_t> post_fsync(const std::string& handle);
  // posix-rename when offered, else the plain rename, which keeps an existing target.
  Result<std::uint32_t> post_replace(const std::string& from, const std::string& to);
  Result<std::uint32_t> post_remove(const std::string& path);
  Result<std::uint32_t> post_fstat(const std::string& handle);
  Result<std::uint32_t> post_lstat(const std::string& path);
  Result<Packet> next_reply();
  // Whether next_reply() has a whole reply without reading the channel.
  bool reply_buffered() const;
  int fd() const { return stream_.fd(); }
  // What one reply says: the handle of an open, the attributes of a stat,
  // the status of a request, or the bytes of a read (none at the end of the file).
  static Result<std::string> handle_reply(const Packet& reply);
  static Result<SftpAttrs> attrs_reply(const Packet& reply);
  static Status status_reply(const Packet& reply);
  static Result<std::optional<std::string>> data_reply(const Packet& reply);
  // The longest read or write request this server takes.
  std::size_t read_length() const;
  std::size_t write_length() const;

 private:
  explicit SftpSession(ChannelStream stream);
  Status handshake();
  std::uint32_t next_id() { return ++last_id_; }
  Status send(std::uint8_t type, std::uint32_t id, std::string_view body);
  Result<Packet> receive();
  Result<Packet> receive_packet();
  Result<Packet> request(std::uint8_t type, std::string_view body);
  Status status_request(std::uint8_t type, std::string_view body);
  Result<SftpAttrs> attrs_request(std::uint8_t type, std::string_view body);
  Status extended_status(const std::string& name, std::string_view body);
  Result<std::uint32_t> post(std::uint8_t type, std::string_view body);

  ChannelStream stream_;
  std::string in_;
  std::uint32_t last_id_ = 0;
  std::map<std::string, std::string> extensions_;
  SftpLimits limits_;
  std::chrono::milliseconds listing_limit_ = kListingLimit;
  RateWatch rate_{kPeerMinRate};
};

}  // namespace corvix::transfer
