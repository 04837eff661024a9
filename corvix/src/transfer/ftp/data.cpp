#include "transfer/ftp/data.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <vector>

namespace corvix::transfer::ftp {

namespace {

std::optional<std::uint16_t> parse_u16(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string_view trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The text between the first "(" and the next ")".
std::optional<std::string_view> parenthesised(std::string_view text) {
  const auto open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = text.find(')', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(open + 1, close - open - 1);
}

std::string parent_of(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

Status simple(FtpSession& session, std::string_view verb, std::string_view path, std::string_view failure) {
  const auto reply = session.send_command(std::string(verb) + " " + std::string(path));
  if (!reply) return reply.failure();
  if (!code_in(reply.value(), 200, 299)) return Error{std::string(failure) + reply.value().text};
  return {};
}

// Reads the data stream to its end into `sink`, then the final reply.
Status receive(FtpSession& session, FtpStream data, const ByteSink& sink) {
  std::vector<char> chunk(kDataChunk);
  for (;;) {
    const auto read = data.read_some(chunk.data(), chunk.size());
    if (!read) return read.failure().with_context("Failed to read remote file");
    if (read.value() == 0) break;
    if (const Status taken = sink(std::string_view(chunk.data(), read.value())); !taken) return taken;
  }
  { FtpStream closed = std::move(data); }
  const auto reply = session.read_reply();
  if (!reply) return reply.failure();
  if (!code_in(reply.value(), 200, 299)) return Error{"FTP transfer failed: " + reply.value().text};
  return {};
}

Status send(FtpSession& session, std::string_view line, const ByteSource& source) {
  auto data = ftp_open_data(session, line);
  if (!data) return data.failure();
  std::string chunk;
  for (;;) {
    if (const Status filled = source(chunk); !filled) return filled;
    if (chunk.empty()) break;
    if (const Status written = data.value().write_all(chunk); !written)
      return written.failure().with_context("Failed to upload remote file");
  }
  data.value().finish_sending();
  { FtpStream closed = std::move(data.value()); }
  const auto reply = session.read_reply();
  if (!reply) return reply.failure();
  if (!code_in(reply.value(), 200, 299)) return Error{"FTP transfer failed: " + reply.value().text};
  return {};
}

}  // namespace

std::optional<std::uint16_t> parse_epsv_port(std::string_view text) {
  const auto inside = parenthesised(text);
  if (!inside || inside->empty()) return std::nullopt;
  const char delimiter = inside->front();
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= inside->size(); ++i) {
    if (i == inside->size() || (*inside)[i] == delimiter) {
      pieces.push_back(inside->substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.size() < 4) return std::nullopt;
  return parse_u16(pieces[3]);
}

std::optional<std::uint16_t> parse_pasv_port(std::string_view text) {
  const auto inside = parenthesised(text);
  if (!inside) return std::nullopt;
  std::vector<std::uint16_t> numbers;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= inside->size(); ++i) {
    if (i == inside->size() || (*inside)[i] == ',') {
      if (const auto number = parse_u16(trimmed(inside->substr(start, i - start)))) numbers.push_back(*number);
      start = i + 1;
    }
  }
  if (numbers.size() != 6 || numbers[4] > 255 || numbers[5] > 255) return std::nullopt;
  return static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
}

Result<FtpStream> ftp_open_data(FtpSession& session, std::string_view line) {
  std::optional<std::uint16_t> port;
  if (const auto epsv = session.send_command("EPSV"); epsv && epsv.value().code == 229)
    port = parse_epsv_port(epsv.value().text);
  if (!port) {
    const auto pasv = session.send_command("PASV");
    if (!pasv) return pasv.failure();
    if (pasv.value().code != 227) return Error{"FTP passive mode failed: " + pasv.value().text};
    port = parse_pasv_port(pasv.value().text);
    if (!port) return Error{"Failed to parse FTP passive endpoint"};
  }
  auto data = session.connect_data(*port);
  if (!data) return data;
  const auto reply = session.send_command(line);
  if (!reply) return reply.failure();
  if (!code_in(reply.value(), 100, 199)) return Error{"FTP transfer rejected: " + reply.value().text};
  if (const Status secured = session.secure_data(data.value()); !secured) return secured.failure();
  return data;
}

Status ftp_retrieve(FtpSession& session, std::string_view path, const ByteSink& sink) {
  auto data = ftp_open_data(session, "RETR " + std::string(path));
  if (!data) return data.failure();
  return receive(session, std::move(data.value()), sink);
}

Result<std::string> ftp_retrieve_start(FtpSession& session, std::string_view path, std::size_t limit) {
  auto data = ftp_open_data(session, "RETR " + std::string(path));
  if (!data) return data.failure();
  std::string bytes;
  std::vector<char> chunk(kDataChunk);
  while (bytes.size() < limit) {
    const auto read = data.value().read_some(chunk.data(), std::min(chunk.size(), limit - bytes.size()));
    if (!read) return read.failure().with_context("Failed to read remote file");
    if (read.value() == 0) {
      { FtpStream closed = std::move(data.value()); }
      const auto reply = session.read_reply();
      if (!reply) return reply.failure();
      if (!code_in(reply.value(), 200, 299)) return Error{"FTP transfer failed: " + reply.value().text};
      return bytes;
    }
    bytes.append(chunk.data(), read.value());
  }
  // Enough: the rest is not needed, and the session ends with the command.
  return bytes;
}

std::string ftp_temporary_upload_path(std::string_view path) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  const std::string name = ".zembrik-upload-" + std::to_string(::getpid()) + "-" + std::to_string(nanoseconds);
  std::string parent = parent_of(path);
  if (!parent.ends_with('/')) parent += '/';
  return parent + name;
}

Status ftp_store_replacing(FtpSession& session, std::string_view path, const ByteSource& source) {
  const std::string temporary = ftp_temporary_upload_path(path);
  if (const Status sent = send(session, "STOR " + temporary, source); !sent) return sent;

  const RenameOutcome first = ftp_rename_path(session, temporary, path);
  if (first.status) return {};
  const std::string prefix = "Failed to replace remote file: rename failed (" + first.status.error() + ")";
  // Only a target that is there can have been in the way.
  if (!first.refused_at_rnto || !ftp_path_exists(session, path)) {
    (void)ftp_delete_file(session, temporary);
    return Error{prefix};
  }
  if (const Status removed = ftp_delete_file(session, path); !removed) {
    (void)ftp_delete_file(session, temporary);
    return Error{prefix + "; Failed to remove existing remote file: " + removed.error()};
  }
  const RenameOutcome second = ftp_rename_path(session, temporary, path);
  if (second.status) return {};
  // The temporary file now holds the only copy on the server: it stays.
  return Error{prefix + "; Failed to rename after removing target: " + second.status.error() +
               "; the uploaded file is kept as " + temporary};
}

Status ftp_make_dir(FtpSession& session, std::string_view path) { return simple(session, "MKD", path, "FTP mkdir failed: "); }

Status ftp_remove_dir(FtpSession& session, std::string_view path) {
  return simple(session, "RMD", path, "FTP remove directory failed: ");
}

Status ftp_delete_file(FtpSession& session, std::string_view path) {
  return simple(session, "DELE", path, "FTP delete failed: ");
}

RenameOutcome ftp_rename_path(FtpSession& session, std::string_view from, std::string_view to) {
  const auto rnfr = session.send_command("RNFR " + std::string(from));
  if (!rnfr) return {rnfr.failure()};
  if (rnfr.value().code != 350) return {Error{"FTP rename rejected: " + rnfr.value().text}};
  const auto rnto = session.send_command("RNTO " + std::string(to));
  if (!rnto) return {rnto.failure()};
  if (!code_in(rnto.value(), 200, 299)) return {Error{"FTP rename failed: " + rnto.value().text}, true};
  return {};
}

bool ftp_path_exists(FtpSession& session, std::string_view path) {
  for (const char* verb : {"MLST ", "SIZE ", "MDTM "}) {
    const auto reply = session.send_command(verb + std::string(path));
    if (!reply) return false;
    if (code_in(reply.value(), 200, 299)) return true;
  }
  return false;
}

}  // namespace corvix::transfer::ftp
