#include "transfer/ssh/sftp_session.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <iterator>

namespace corvix::transfer {

namespace {

enum : std::uint8_t {
  kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kRead = 5, kWrite = 6, kLstat = 7, kFstat = 8, kSetstat = 9, kFsetstat = 10,
  kOpendir = 11, kReaddir = 12, kRemove = 13, kMkdir = 14, kRmdir = 15, kRealpath = 16, kStat = 17, kRename = 18,
  kStatus = 101, kHandle = 102, kData = 103, kName = 104, kAttrs = 105, kExtended = 200, kExtendedReply = 201,
};
enum : std::uint32_t { kOk = 0, kEof = 1, kNoSuchFile = 2 };
enum : std::uint32_t { kAttrSize = 1, kAttrUidGid = 2, kAttrPermissions = 4, kAttrTimes = 8, kAttrExtended = 0x80000000 };

// The extensions taken up, with the only version accepted for each.
constexpr std::array<std::pair<const char*, const char*>, 5> kKnownExtensions{{
    {"limits@openssh.com", "1"},
    {"hardlink@openssh.com", "1"},
    {"fsync@openssh.com", "1"},
    {"statvfs@openssh.com", "2"},
    {"posix-rename@openssh.com", "1"},
}};

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}
void put_u64(std::string& out, std::uint64_t v) {
  put_u32(out, static_cast<std::uint32_t>(v >> 32));
  put_u32(out, static_cast<std::uint32_t>(v));
}
void put_string(std::string& out, std::string_view s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}
std::string string_arg(std::string_view s) {
  std::string out;
  put_string(out, s);
  return out;
}

// Reads a reply's fields; any field past the end marks the reply malformed.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool ok() const { return ok_; }
  bool at_end() const { return data_.empty(); }
  std::uint32_t u32() {
    if (data_.size() < 4) return fail<std::uint32_t>();
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(data_[i]);
    data_.remove_prefix(4);
    return v;
  }
  std::uint64_t u64() {
    const std::uint64_t high = u32();
    return (high << 32) | u32();
  }
  std::string_view string() {
    const std::uint32_t n = u32();
    if (!ok_ || data_.size() < n) return fail<std::string_view>();
    const std::string_view s = data_.substr(0, n);
    data_.remove_prefix(n);
    return s;
  }
  SftpAttrs attrs() {
    SftpAttrs a;
    const std::uint32_t flags = u32();
    if (flags & kAttrSize) a.size = u64();
    if (flags & kAttrUidGid) {
      a.uid = u32();
      a.gid = u32();
    }
    if (flags & kAttrPermissions) a.permissions = u32();
    if (flags & kAttrTimes) {
      a.atime = u32();
      a.mtime = u32();
    }
    if (flags & kAttrExtended) {
      const std::uint32_t count = u32();
      for (std::uint32_t i = 0; ok_ && i < count; ++i) {
        string();
        string();
      }
    }
    return a;
  }

 private:
  template <class T>
  T fail() {
    ok_ = false;
    data_ = {};
    return T{};
  }
  std::string_view data_;
  bool ok_ = true;
};

const char* status_name(std::uint32_t code) {
  static constexpr std::array<const char*, 9> names{
      "Ok",          "Eof",           "No such file",    "Permission denied",    "Failure",
      "Bad message", "No connection", "Connection lost", "Operation unsupported"};
  return code < names.size() ? names[code] : "Unknown status";
}

// The status of a STATUS reply, with the server's name and message for a failure.
std::optional<SftpStatus> parse_status(const SftpSession::Packet& packet) {
  if (packet.type != kStatus) return std::nullopt;
  return sftp_status_reply(packet.body);
}

Error unexpected(const SftpSession::Packet& packet) {
  if (const auto status = parse_status(packet))
    return Error{status->text, status->code == kNoSuchFile ? ErrorKind::not_found : ErrorKind::other};
  return Error{"unexpected SFTP reply type " + std::to_string(packet.type)};
}

}  // namespace

std::optional<SftpStatus> sftp_status_reply(std::string_view body) {
  Reader r(body);
  SftpStatus s;
  s.code = r.u32();
  const std::string_view message = r.ok() && !r.at_end() ? r.string() : std::string_view{};
  if (!r.ok()) return std::nullopt;
  // Servers often send the status's own name as the message ("Permission
  // denied"): it is said once.
  const std::string_view name = status_name(s.code);
  const bool names_itself = message.size() >= name.size() && std::equal(name.begin(), name.end(), message.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  if (message.empty()) s.text = std::string(name);
  else if (names_itself) s.text = std::string(message);
  else s.text = std::string(name) + ": " + std::string(message);
  return s;
}

std::optional<SftpAttrs> sftp_attrs_reply(std::string_view body) {
  Reader r(body);
  SftpAttrs attrs = r.attrs();
  if (!r.ok()) return std::nullopt;
  return attrs;
}

std::optional<std::vector<SftpEntry>> sftp_name_reply(std::string_view body) {
  Reader r(body);
  std::vector<SftpEntry> entries;
  const std::uint32_t count = r.u32();
  for (std::uint32_t i = 0; r.ok() && i < count; ++i) {
    SftpEntry entry;
    entry.name = r.string();
    r.string();  // the long name
    entry.attrs = r.attrs();
    if (r.ok()) entries.push_back(std::move(entry));
  }
  if (!r.ok()) return std::nullopt;
  return entries;
}

std::optional<SftpLimits> sftp_limits_reply(std::string_view body) {
  Reader l(body);
  SftpLimits answered{l.u64(), l.u64(), l.u64(), l.u64()};
  if (!l.ok()) return std::nullopt;
  return answered;
}

std::map<std::string, std::string> sftp_version_extensions(std::string_view body) {
  std::map<std::string, std::string> extensions;
  Reader r(body);
  while (r.ok() && !r.at_end() && extensions.size() < 64) {
    const std::string name(r.string());
    const std::string version(r.string());
    if (!r.ok()) break;
    for (const auto& [known, expected] : kKnownExtensions)
      if (name == known && version == expected) extensions[name] = version;
  }
  return extensions;
}

std::string sftp_attrs_bytes(const SftpAttrs& attrs) {
  std::string body;
  std::uint32_t flags = 0;
  if (attrs.size) flags |= kAttrSize;
  if (attrs.uid && attrs.gid) flags |= kAttrUidGid;
  if (attrs.permissions) flags |= kAttrPermissions;
  if (attrs.atime && attrs.mtime) flags |= kAttrTimes;
  put_u32(body, flags);
  if (flags & kAttrSize) put_u64(body, *attrs.size);
  if (flags & kAttrUidGid) {
    put_u32(body, *attrs.uid);
    put_u32(body, *attrs.gid);
  }
  if (flags & kAttrPermissions) put_u32(body, *attrs.permissions);
  if (flags & kAttrTimes) {
    put_u32(body, *attrs.atime);
    put_u32(body, *attrs.mtime);
  }
  return body;
}

SftpSession::SftpSession(ChannelStream stream) : stream_(std::move(stream)) {}

Result<std::unique_ptr<SftpSession>> SftpSession::open(ssh::SshConnection& connection) {
  auto channel = connection.open_subsystem("sftp");
  if (!channel) return channel.failure();
  std::unique_ptr<SftpSession> session(new SftpSession(ChannelStream(std::move(channel).value(), kReplyLimit)));
  if (auto shaken = session->handshake(); !shaken) {
    return shaken.failure().with_context("Failed to initialize SFTP session");
  }
  return session;
}

Status SftpSession::handshake() {
  std::string init;
  put_u32(init, 5);
  init += static_cast<char>(kInit);
  put_u32(init, 3);
  if (auto sent = stream_.write_all(init); !sent) return sent;
  auto reply = receive();
  if (!reply) return reply.failure();
  if (reply.value().type != kVersion) return Error{"the server did not answer with its version"};
  // The version packet has no id: what receive() took as the id is the version.
  if (reply.value().id != 3) return Error{"the server speaks SFTP version " + std::to_string(reply.value().id)};
  extensions_ = sftp_version_extensions(reply.value().body);
  if (!offers("limits@openssh.com")) return {};
  auto limits = request(kExtended, string_arg("limits@openssh.com"));
  if (!limits) return limits.failure();
  if (limits.value().type != kExtendedReply) return unexpected(limits.value());
  const auto answered = sftp_limits_reply(limits.value().body);
  if (!answered) return Error{"malformed limits reply"};
  if (answered->max_packet) limits_.max_packet = answered->max_packet;
  if (answered->max_read) limits_.max_read = answered->max_read;
  if (answered->max_write) limits_.max_write = answered->max_write;
  limits_.max_open = answered->max_open;
  return {};
}

bool SftpSession::offers(const std::string& extension) const { return extensions_.contains(extension); }

std::size_t SftpSession::read_length() const { return std::clamp<std::uint64_t>(limits_.max_read, 512, kMaxLength); }

std::size_t SftpSession::write_length() const {
  // The request's own fields must fit in the server's packet too.
  const std::uint64_t by_packet = limits_.max_packet > 1024 ? limits_.max_packet - 1024 : 512;
  return std::clamp<std::uint64_t>(std::min(limits_.max_write, by_packet), 512, kMaxLength);
}

Status SftpSession::send(std::uint8_t type, std::uint32_t id, std::string_view body) {
  if (auto paced = rate_.check(); !paced) return paced;
  std::string head;
  put_u32(head, static_cast<std::uint32_t>(body.size() + 5));
  head += static_cast<char>(type);
  put_u32(head, id);
  const auto start = std::chrono::steady_clock::now();
  Status sent = body.size() < 64 * 1024 ? stream_.write_all(head + std::string(body)) : stream_.write_all(head);
  if (sent && body.size() >= 64 * 1024) sent = stream_.write_all(body);
  rate_.waited(std::chrono::steady_clock::now() - start);
  return sent;
}

Result<SftpSession::Packet> SftpSession::receive() {
  if (auto paced = rate_.check(); !paced) return paced.failure();
  const auto start = std::chrono::steady_clock::now();
  auto packet = receive_packet();
  rate_.waited(std::chrono::steady_clock::now() - start);
  if (packet) {
    // A data answer counts by its data, so that one byte at a time is seen as such.
    const bool data = packet.value().type == kData && packet.value().body.size() >= 4;
    rate_.moved(data ? packet.value().body.size() - 4 : packet.value().body.size() + 9);
  }
  return packet;
}

Result<SftpSession::Packet> SftpSession::receive_packet() {
  // Read straight onto the end of what is held, at least 4 KiB at a time.
  auto fill = [&](std::size_t want) -> Status {
    while (in_.size() < want) {
      const std::size_t held = in_.size();
      in_.resize(held + std::clamp<std::size_t>(want - held, 4096, 256 * 1024));
      auto n = stream_.read_some(in_.data() + held, in_.size() - held);
      in_.resize(held + (n ? n.value() : 0));
      if (!n) return n.failure();
      if (n.value() == 0) return Error{"the server closed the SFTP channel"};
    }
    return {};
  };
  if (auto got = fill(4); !got) return got.failure();
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<std::uint8_t>(in_[i]);
  if (length < 5 || length > kMaxPacket) return Error{"SFTP packet of " + std::to_string(length) + " bytes refused"};
  if (auto got = fill(4 + length); !got) return got.failure();
  Packet packet;
  packet.type = static_cast<std::uint8_t>(in_[4]);
  Reader r(std::string_view(in_).substr(5, 4));
  packet.id = r.u32();
  packet.body.assign(in_, 9, length - 5);
  in_.erase(0, 4 + length);
  return packet;
}

Result<SftpSession::Packet> SftpSession::request(std::uint8_t type, std::string_view body) {
  const std::uint32_t id = next_id();
  if (auto sent = send(type, id, body); !sent) return sent.failure();
  auto reply = receive();
  if (!reply) return reply;
  if (reply.value().id != id) return Error{"SFTP reply for an unknown request"};
  return reply;
}

Status SftpSession::status_request(std::uint8_t type, std::string_view body) {
  auto reply = request(type, body);
  if (!reply) return reply.failure();
  const auto status = parse_status(reply.value());
  if (!status) return unexpected(reply.value());
  if (status->code != kOk) return Error{status->text, status->code == kNoSuchFile ? ErrorKind::not_found : ErrorKind::other};
  return {};
}

Result<SftpAttrs> SftpSession::attrs_request(std::uint8_t type, std::string_view body) {
  auto reply = request(type, body);
  if (!reply) return reply.failure();
  if (reply.value().type != kAttrs) return unexpected(reply.value());
  auto attrs = sftp_attrs_reply(reply.value().body);
  if (!attrs) return Error{"malformed attributes"};
  return std::move(*attrs);
}

Result<std::string> SftpSession::open_file(const std::string& path, std::uint32_t flags) {
  std::string body = string_arg(path);
  put_u32(body, flags);
  put_u32(body, 0);  // no attributes
  auto reply = request(kOpen, body);
  if (!reply) return reply.failure();
  return handle_reply(reply.value());
}

Result<std::uint32_t> SftpSession::post(std::uint8_t type, std::string_view body) {
  const std::uint32_t id = next_id();
  if (auto sent = send(type, id, body); !sent) return sent.failure();
  return id;
}

Result<std::uint32_t> SftpSession::post_open(const std::string& path, std::uint32_t flags) {
  std::string body = string_arg(path);
  put_u32(body, flags);
  put_u32(body, 0);  // no attributes
  return post(kOpen, body);
}

Result<std::uint32_t> SftpSession::post_read(const std::string& handle, std::uint64_t offset, std::uint32_t length) {
  std::string body = string_arg(handle);
  put_u64(body, offset);
  put_u32(body, static_cast<std::uint32_t>(std::min<std::size_t>(length, read_length())));
  return post(kRead, body);
}

Result<std::uint32_t> SftpSession::post_write(const std::string& handle, std::uint64_t offset, std::string_view data) {
  std::string body = string_arg(handle);
  put_u64(body, offset);
  put_string(body, data);
  return post(kWrite, body);
}

Result<std::uint32_t> SftpSession::post_close(const std::string& handle) { return post(kClose, string_arg(handle)); }

Result<std::uint32_t> SftpSession::post_fsync(const std::string& handle) {
  return post(kExtended, string_arg("fsync@openssh.com") + string_arg(handle));
}

Result<std::uint32_t> SftpSession::post_replace(const std::string& from, const std::string& to) {
  if (offers("posix-rename@openssh.com"))
    return post(kExtended, string_arg("posix-rename@openssh.com") + string_arg(from) + string_arg(to));
  return post(kRename, string_arg(from) + string_arg(to));
}

Result<std::uint32_t> SftpSession::post_remove(const std::string& path) { return post(kRemove, string_arg(path)); }

Result<std::uint32_t> SftpSession::post_fstat(const std::string& handle) { return post(kFstat, string_arg(handle)); }

Result<std::uint32_t> SftpSession::post_lstat(const std::string& path) { return post(kLstat, string_arg(path)); }

Result<SftpSession::Packet> SftpSession::next_reply() { return receive(); }

bool SftpSession::reply_buffered() const {
  if (in_.size() < 4) return false;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<std::uint8_t>(in_[i]);
  return in_.size() >= 4 + std::size_t{length};
}

Result<std::string> SftpSession::handle_reply(const Packet& reply) {
  if (reply.type != kHandle) return unexpected(reply);
  Reader r(reply.body);
  const std::string_view handle = r.string();
  if (!r.ok() || handle.size() > 256) return Error{"malformed handle"};
  return std::string(handle);
}

Result<SftpAttrs> SftpSession::attrs_reply(const Packet& reply) {
  if (reply.type != kAttrs) return unexpected(reply);
  auto attrs = sftp_attrs_reply(reply.body);
  if (!attrs) return Error{"malformed attributes"};
  return std::move(*attrs);
}

Status SftpSession::status_reply(const Packet& reply) {
  const auto status = parse_status(reply);
  if (!status) return unexpected(reply);
  if (status->code != kOk) return Error{status->text};
  return {};
}

Result<std::optional<std::string>> SftpSession::data_reply(const Packet& reply) {
  if (const auto status = parse_status(reply); status && status->code == kEof) return std::optional<std::string>{};
  if (reply.type != kData) return unexpected(reply);
  Reader r(reply.body);
  const std::string_view data = r.string();
  if (!r.ok()) return Error{"malformed data reply"};
  return std::optional<std::string>(std::string(data));
}

Status SftpSession::close(const std::string& handle) { return status_request(kClose, string_arg(handle)); }
Result<SftpAttrs> SftpSession::stat(const std::string& path) { return attrs_request(kStat, string_arg(path)); }
Result<SftpAttrs> SftpSession::lstat(const std::string& path) { return attrs_request(kLstat, string_arg(path)); }
Result<SftpAttrs> SftpSession::fstat(const std::string& handle) { return attrs_request(kFstat, string_arg(handle)); }
Status SftpSession::remove(const std::string& path) { return status_request(kRemove, string_arg(path)); }
Status SftpSession::rmdir(const std::string& path) { return status_request(kRmdir, string_arg(path)); }

Status SftpSession::mkdir(const std::string& path) {
  std::string body = string_arg(path);
  put_u32(body, 0);
  return status_request(kMkdir, body);
}

Status SftpSession::setstat(const std::string& path, const SftpAttrs& attrs) {
  return status_request(kSetstat, string_arg(path) + sftp_attrs_bytes(attrs));
}

Status SftpSession::fsetstat(const std::string& handle, const SftpAttrs& attrs) {
  return status_request(kFsetstat, string_arg(handle) + sftp_attrs_bytes(attrs));
}

Status SftpSession::rename(const std::string& from, const std::string& to) {
  return status_request(kRename, string_arg(from) + string_arg(to));
}

Status SftpSession::extended_status(const std::string& name, std::string_view body) {
  if (!offers(name)) return Error{"the server does not offer " + name};
  return status_request(kExtended, string_arg(name) + std::string(body));
}

Status SftpSession::posix_rename(const std::string& from, const std::string& to) {
  return extended_status("posix-rename@openssh.com", string_arg(from) + string_arg(to));
}

Status SftpSession::fsync(const std::string& handle) { return extended_status("fsync@openssh.com", string_arg(handle)); }

Result<std::string> SftpSession::realpath(const std::string& path) {
  auto reply = request(kRealpath, string_arg(path));
  if (!reply) return reply.failure();
  if (reply.value().type != kName) return unexpected(reply.value());
  Reader r(reply.value().body);
  const std::uint32_t count = r.u32();
  const std::string_view name = r.string();
  if (!r.ok() || count != 1) return Error{"malformed path reply"};
  return std::string(name);
}

Result<std::vector<SftpEntry>> SftpSession::list(const std::string& path) {
  auto opened = request(kOpendir, string_arg(path));
  if (!opened) return opened.failure();
  if (opened.value().type != kHandle) return unexpected(opened.value());
  Reader h(opened.value().body);
  const std::string handle(h.string());
  if (!h.ok()) return Error{"malformed handle"};
  std::vector<SftpEntry> entries;
  std::size_t name_bytes = 0;
  const auto deadline = std::chrono::steady_clock::now() + listing_limit_;
  std::size_t empty_answers = 0;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      close(handle);
      return Error{"the listing took longer than " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(listing_limit_).count()) + " s",
                   ErrorKind::timed_out};
    }
    auto reply = request(kReaddir, string_arg(handle));
    if (!reply) return reply.failure();
    if (const auto status = parse_status(reply.value())) {
      if (status->code != kEof) {
        close(handle);
        return Error{status->text};
      }
      break;
    }
    if (reply.value().type != kName) return unexpected(reply.value());
    auto names = sftp_name_reply(reply.value().body);
    if (!names) return Error{"malformed listing"};
    for (const SftpEntry& entry : *names) name_bytes += entry.name.size();
    if (names->empty() && ++empty_answers > kMaxEmptyAnswers) {
      close(handle);
      return Error{"the server answered the listing " + std::to_string(kMaxEmptyAnswers) + " times without a name",
                   ErrorKind::invalid_data};
    }
    std::move(names->begin(), names->end(), std::back_inserter(entries));
    if (entries.size() > kMaxEntries || name_bytes > kMaxListingBytes) {
      close(handle);
      return Error{entries.size() > kMaxEntries ? "listing of more than " + std::to_string(kMaxEntries) + " entries"
                                                : "listing of more than " + std::to_string(kMaxListingBytes >> 20) +
                                                      " MiB of names"};
    }
  }
  if (auto closed = close(handle); !closed) return closed.failure();
  return entries;
}

Result<std::uint64_t> SftpSession::read_all(const std::string& handle, std::uint64_t offset,
                                            const std::function<Status(std::string_view)>& sink) {
  struct Pending {
    std::uint64_t offset;
    std::uint32_t length;
  };
  const std::size_t length = read_length();
  std::map<std::uint32_t, Pending> in_flight;
  std::map<std::uint64_t, std::string> early;  // arrived before the bytes in front of them
  std::deque<Pending> retries;                  // the rest of short reads
  std::uint64_t next_request = offset;
  std::uint64_t delivered = offset;
  std::optional<std::uint64_t> end;  // the first offset answered with EOF
  std::optional<Error> failure;

  auto issue = [&](Pending p) -> Status {
    const std::uint32_t id = next_id();
    std::string body = string_arg(handle);
    put_u64(body, p.offset);
    put_u32(body, p.length);
    in_flight[id] = p;
    return send(kRead, id, body);
  };
  // Bytes in order go to the sink from the reply itself; only early ones are kept.
  auto deliver = [&](std::uint64_t at, std::string_view data) -> Status {
    if (at != delivered) {
      early.emplace(at, std::string(data));
      return {};
    }
    delivered += data.size();
    if (auto taken = sink(data); !taken) return taken;
    for (auto it = early.begin(); it != early.end() && it->first == delivered; it = early.erase(it)) {
      delivered += it->second.size();
      if (auto taken = sink(it->second); !taken) return taken;
    }
    return {};
  };

  for (;;) {
    while (!failure && in_flight.size() < kInFlight && (!retries.empty() || !end)) {
      Pending p;
      if (!retries.empty()) {
        p = retries.front();
        retries.pop_front();
      } else {
        p = {next_request, static_cast<std::uint32_t>(length)};
        next_request += length;
      }
      if (auto sent = issue(p); !sent) return sent.failure();
    }
    if (in_flight.empty()) break;
    auto reply = receive();
    if (!reply) return reply.failure();
    const auto found = in_flight.find(reply.value().id);
    if (found == in_flight.end()) return Error{"SFTP reply for an unknown request"};
    const Pending p = found->second;
    in_flight.erase(found);
    if (failure) continue;  // draining the replies still due
    if (reply.value().type == kData) {
      Reader r(reply.value().body);
      const std::string_view data = r.string();
      if (!r.ok() || data.size() > p.length) {
        failure = Error{"malformed data reply"};
        continue;
      }
      if (data.empty()) {
        failure = Error{"empty data reply"};
        continue;
      }
      if (end && p.offset + data.size() > *end) {
        failure = Error{"data past the end of the file"};
        continue;
      }
      if (data.size() < p.length) retries.push_back({p.offset + data.size(), static_cast<std::uint32_t>(p.length - data.size())});
      if (auto taken = deliver(p.offset, data); !taken) failure = taken.failure();
      continue;
    }
    const auto status = parse_status(reply.value());
    if (status && status->code == kEof) {
      if (!end || p.offset < *end) end = p.offset;
      std::erase_if(retries, [&](const Pending& r) { return r.offset >= *end; });
      continue;
    }
    failure = unexpected(reply.value());
  }
  if (failure) return *failure;
  if (!early.empty() || (end && delivered != *end)) return Error{"the server left a gap in the file"};
  return delivered - offset;
}

Result<std::string> SftpSession::read(const std::string& handle, std::uint64_t offset, std::size_t length) {
  std::string body = string_arg(handle);
  put_u64(body, offset);
  put_u32(body, static_cast<std::uint32_t>(std::min(length, read_length())));
  auto reply = request(kRead, body);
  if (!reply) return reply.failure();
  if (const auto status = parse_status(reply.value()); status && status->code == kEof) return std::string();
  if (reply.value().type != kData) return unexpected(reply.value());
  Reader r(reply.value().body);
  const std::string_view data = r.string();
  if (!r.ok()) return Error{"malformed data reply"};
  return std::string(data);
}

Status SftpSession::write_all(const std::string& handle, std::uint64_t offset,
                              const std::function<Result<std::size_t>(char*, std::size_t)>& source,
                              const std::function<void(std::size_t)>& written) {
  const std::size_t length = write_length();
  std::string body = string_arg(handle);
  const std::size_t head = body.size();
  std::map<std::uint32_t, std::size_t> in_flight;
  std::optional<Error> failure;
  bool source_done = false;
  std::uint64_t at = offset;

  auto take_reply = [&]() -> Status {
    auto reply = receive();
    if (!reply) return reply.failure();
    const auto found = in_flight.find(reply.value().id);
    if (found == in_flight.end()) return Error{"SFTP reply for an unknown request"};
    const std::size_t size = found->second;
    in_flight.erase(found);
    const auto status = parse_status(reply.value());
    if (!status || status->code != kOk) {
      if (!failure) failure = unexpected(reply.value());
    } else {
      rate_.moved(size);
      if (!failure && written) written(size);
    }
    return {};
  };

  while (!failure && !source_done) {
    // The data is read straight into the request, after its offset and length.
    const std::size_t data_at = head + 12;
    body.resize(data_at + length);
    char* const chunk = body.data() + data_at;
    std::size_t filled = 0;
    while (filled < length) {
      auto n = source(chunk + filled, length - filled);
      if (!n) {
        failure = n.failure();
        break;
      }
      if (n.value() == 0) {
        source_done = true;
        break;
      }
      filled += n.value();
    }
    if (failure || filled == 0) break;
    body.resize(data_at + filled);
    std::string fields;
    put_u64(fields, at);
    put_u32(fields, static_cast<std::uint32_t>(filled));
    body.replace(head, fields.size(), fields);
    const std::uint32_t id = next_id();
    in_flight[id] = filled;
    if (auto sent = send(kWrite, id, body); !sent) return sent;
    at += filled;
    while (in_flight.size() >= kInFlight)
      if (auto taken = take_reply(); !taken) return taken;
  }
  while (!in_flight.empty())
    if (auto taken = take_reply(); !taken) return taken;
  if (failure) return *failure;
  return {};
}

}  // namespace corvix::transfer
