#include "transfer/ssh/scp.h"

#include <array>
#include <charconv>
#include <optional>

#include "base/unicode_text.h"
#include "ssh/exec/shell_quote.h"
#include "transfer/common/kept_parts.h"
#include "transfer/common/local_files.h"
#include "transfer/ssh/remote_command.h"
#include "transfer/ssh/upload_names.h"

namespace corvix::transfer {

namespace {

using ssh::shell_quote;
constexpr std::chrono::seconds kExitLimit{30};
constexpr std::size_t kPiece = 256 * 1024;

Status send_zero(ChannelStream& stream, const std::string& failure) {
  if (auto sent = stream.write_all(std::string_view("\0", 1)); !sent) return Error{failure + sent.error()};
  return {};
}

std::string response_error(const std::string& line) {
  const std::string rest(trim_white_space(decode_utf8_lossy(line.empty() ? "" : line.substr(1))));
  if (!rest.empty()) return "SCP remote error: " + rest;
  return "Unexpected SCP response byte: " + std::to_string(line.empty() ? 0 : static_cast<unsigned char>(line[0]));
}

Result<std::uint64_t> announced_size(const std::string& line) {
  const std::string fields = decode_utf8_lossy(line.substr(1));
  const auto first = fields.find(' ');
  if (first == std::string::npos) return Error{"SCP response did not include a file size"};
  const auto second = fields.find(' ', first + 1);
  std::string_view size(fields);
  size = size.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (size.starts_with('+')) size.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), value);
  if (size.empty() || ec != std::errc{} || end != size.data() + size.size())
    return Error{"SCP response contained an invalid file size"};
  return value;
}

// The remote side ended well: it exited with status 0 and no signal.
Status remote_ended_well(ChannelStream& stream, const std::string& prefix) {
  stream.shut_write();
  auto exit = stream.finish(kExitLimit, false);
  if (!exit) return Error{prefix + exit.error()};
  return remote_exit_ok(exit.value(), prefix);
}

// Whether the server says `folder` is no folder now; not when it cannot say.
bool folder_gone(const SshTab& tab, const std::string& folder) {
  const auto kept = ssh_run_command(tab, "if [ -d " + shell_quote(folder) + " ]; then echo kept; fi");
  return kept && kept.value().find("kept") == std::string::npos;
}

// One remote command makes the temporary and writes it: the shell creates
// it exclusively (noclobber, which never opens through a link) on descriptor
// 3, and the sink writes that open file through /dev/fd/3, never by name.
// Only while the name still holds that file, and no link, is it moved over
// the target, after the sink has ended well. A folder missing on the server
// fails the create instead of a file taking the folder's name. `reached_data`
// tells whether the sink took the file's header.
Status send_through(const SshTab& tab, int local_fd, std::uint64_t size, const std::string& remote_path,
                    const std::string& temporary, bool& reached_data) {
  reached_data = false;
  const std::string t = shell_quote(temporary);
  auto channel = tab.connection().open_exec(
      "set -C && exec 3> " + t + " && scp -t -- /dev/fd/3 && [ ! -h " + t + " ] && [ " + t +
          " -ef /dev/fd/3 ] && mv -f -- " + t + " " + shell_quote(remote_path),
      {"Failed to open SCP upload channel: ", "Failed to start SCP upload: "});
  if (!channel) return channel.failure();
  ChannelStream stream(std::move(channel).value());

  // The sink speaks first; a byte before the "C" line would make it refuse the file.
  Status sent = [&]() -> Status {
    if (auto ack = read_scp_ack(stream); !ack) return ack;
    // The sink names the file by its own path; the header's name (which a
    // line feed in the target's name would break) is never used.
    if (auto head = stream.write_all("C0644 " + std::to_string(size) + " upload\n"); !head)
      return head.failure().with_context("Failed to send SCP file header");
    if (auto ack = read_scp_ack(stream); !ack) return ack;
    reached_data = true;
    std::string piece(kPiece, '\0');
    for (std::uint64_t left = size; left > 0;) {
      auto n = read_local(local_fd, piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece)));
      if (!n) return n.failure().with_context("Failed to read local file");
      if (n.value() == 0) return Error{"Failed to read local file: it ended " + std::to_string(left) + " bytes early"};
      if (auto data = stream.write_all(std::string_view(piece.data(), n.value())); !data)
        return data.failure().with_context("Failed to send SCP file data");
      left -= n.value();
    }
    // A file that grew, or cannot be read, while it went is not the file announced.
    char more = 0;
    if (auto n = read_local(local_fd, &more, 1); !n || n.value() != 0)
      return Error{"Failed to read local file: " + (n ? std::string("it changed while it was sent") : n.error())};
    if (auto end = send_zero(stream, "Failed to finish SCP file data: "); !end) return end;
    if (auto ack = read_scp_ack(stream); !ack) return ack;
    return remote_ended_well(stream, "Remote SCP command failed: ");
  }();
  if (!sent) stream.finish(std::chrono::seconds(5), true);
  return sent;
}

// Removes what stands at a temporary's name unless it is a link, which is
// someone else's; false when the server could not be asked.
bool remove_temporary(const SshTab& tab, const std::string& temporary) {
  const std::string t = shell_quote(temporary);
  return static_cast<bool>(ssh_run_command(tab, "[ -h " + t + " ] || rm -f -- " + t));
}

}  // namespace

Result<std::pair<std::string, std::string>> split_remote_file_path(const std::string& path) {
  std::string rest = path;
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return Error{"Remote path must point to a file"};
  const auto slash = rest.rfind('/');
  if (slash == std::string::npos) return std::pair<std::string, std::string>{".", rest};
  if (slash == 0) return std::pair<std::string, std::string>{"/", rest.substr(1)};
  return std::pair<std::string, std::string>{rest.substr(0, slash), rest.substr(slash + 1)};
}

Result<std::string> scp_read_line(ChannelStream& stream) {
  std::string line;
  for (;;) {
    char c = 0;
    if (auto read = stream.read_exact(&c, 1); !read) return read.failure().with_context("Failed to read SCP response");
    if (c == '\n') return line;
    if (line.size() >= kScpLineLimit) return Error{"SCP response line is too long"};
    line += c;
  }
}

Status read_scp_ack(ChannelStream& stream) {
  char c = 0;
  if (auto read = stream.read_exact(&c, 1); !read) {
    return read.failure().with_context("Failed to read SCP acknowledgement");
  }
  if (c == 0) return {};
  if (c == 1 || c == 2) {
    auto line = scp_read_line(stream);
    if (!line) return line.failure();
    const std::string message(trim_white_space(decode_utf8_lossy(line.value())));
    return Error{message.empty() ? "Remote SCP command failed" : "Remote SCP command failed: " + message};
  }
  return Error{"Invalid SCP acknowledgement byte: " + std::to_string(static_cast<unsigned char>(c))};
}

Status scp_upload_file(const SshTab& tab, int local_fd, std::uint64_t size, const std::string& remote_path,
                       const std::string& keep_key) {
  auto split = split_remote_file_path(remote_path);
  if (!split) return split.failure();
  const std::string& folder = split.value().first;
  const bool cached = tab.dirs().is_known_dir(tab.id(), folder);
  if (auto made = remote_mkdir_p(tab, folder); !made) return made;
  // The temporary a cut upload of the same paths left goes first. A failed
  // upload's own goes at once; when the connection is gone, it is kept for the
  // next upload of the same paths.
  if (auto kept = keep_key.empty() ? std::nullopt : KeptParts::process().take(keep_key))
    remove_temporary(tab, kept->name);
  const auto send_once = [&](bool& reached_data) {
    const std::string temporary = unique_upload_name(remote_path);
    Status sent = send_through(tab, local_fd, size, remote_path, temporary, reached_data);
    if (!sent && !remove_temporary(tab, temporary) && !keep_key.empty())
      KeptParts::process().keep(keep_key, {temporary});
    return sent;
  };
  bool reached_data = false;
  Status sent = send_once(reached_data);
  // A folder the cache knew but the server has lost since fails the sink
  // before any data went: the cache forgets it, it is made again and the
  // upload tried once more. A path that is now a file fails the making.
  if (sent || !cached || reached_data || !folder_gone(tab, folder)) return sent;
  tab.dirs().forget_with_parents(tab.id(), folder);
  if (auto made = remote_mkdir_p(tab, folder); !made) return made;
  return send_once(reached_data);
}

Status scp_download(const SshTab& tab, const std::string& remote_path, const ScpReceiver& receiver) {
  auto channel = tab.connection().open_exec("scp -f -- " + shell_quote(remote_path),
                                            {"Failed to open SCP download channel: ", "Failed to start SCP download: "});
  if (!channel) return channel.failure();
  ChannelStream stream(std::move(channel).value());
  if (auto start = send_zero(stream, "Failed to start SCP download handshake: "); !start) return start;
  std::uint64_t size = 0;
  for (int lines = 0;; ++lines) {
    auto line = scp_read_line(stream);
    if (!line) return line.failure();
    if (lines > 16) return Error{"SCP response held too many time lines"};
    if (!line.value().empty() && line.value()[0] == 'T') {
      if (auto ack = send_zero(stream, "Failed to acknowledge SCP timestamp: "); !ack) return ack;
      continue;
    }
    if (line.value().empty() || line.value()[0] != 'C') return Error{response_error(line.value())};
    auto announced = announced_size(line.value());
    if (!announced) return announced.failure();
    size = announced.value();
    break;
  }
  if (auto taken = receiver.announced(size); !taken) return taken;
  if (auto ack = send_zero(stream, "Failed to acknowledge SCP file header: "); !ack) return ack;
  std::string piece(kPiece, '\0');
  for (std::uint64_t left = size; left > 0;) {
    auto n = stream.read_some(piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece)));
    if (!n) return n.failure().with_context("Failed to read SCP file data");
    if (n.value() == 0) return Error{"Failed to read SCP file data: early eof"};
    if (auto kept = receiver.data(std::string_view(piece.data(), n.value())); !kept) return kept;
    left -= n.value();
  }
  // The source's status after the data says whether what it sent is the file.
  if (auto status = read_scp_ack(stream); !status) return status;
  if (auto ack = send_zero(stream, "Failed to acknowledge SCP file data: "); !ack) return ack;
  return remote_ended_well(stream, "Remote SCP command failed: ");
}

Status scp_download_file(const SshTab& tab, const std::string& remote_path, const std::filesystem::path& local_path) {
  std::optional<PartialFile> partial;
  const ScpReceiver receiver{
      [&](std::uint64_t size) -> Status {
        std::filesystem::path folder = local_path.parent_path();
        if (folder.empty()) folder = ".";
        if (size > free_space(folder))
          return Error{"SCP file of " + std::to_string(size) + " bytes does not fit in the local folder"};
        auto opened = PartialFile::beside(local_path);
        if (!opened) return opened.failure().with_context("Failed to write local file");
        partial.emplace(std::move(opened).value());
        return {};
      },
      [&](std::string_view bytes) -> Status {
        if (auto wrote = partial->write(bytes); !wrote) return wrote.failure().with_context("Failed to write local file");
        return {};
      }};
  if (auto received = scp_download(tab, remote_path, receiver); !received) return received;
  if (auto committed = partial->commit(); !committed) {
    return committed.failure().with_context("Failed to write local file");
  }
  return {};
}

}  // namespace corvix::transfer
