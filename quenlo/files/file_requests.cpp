#include "files/file_requests.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "base/unicode_text.h"
#include "desk_protocol/file_frames.h"
#include "desk_clip/staging_file.h"
#include "platform/peer_names.h"
#include "support/decimal.h"
#include "support/log_line.h"

namespace quenlo::files {

namespace {

using support::log_line;
using std::to_string;
using zembrik::Error;
using desk_protocol::split_tabs;

std::string_view field(const std::vector<std::string_view>& fields, std::size_t index) {
  return index < fields.size() ? fields[index] : std::string_view();
}

std::string too_large(std::uint64_t size) {
  return "文件 " + to_string(size) + " 字节，超过上限 " + to_string(desk_protocol::kLargestFile);
}

struct Entry {
  std::string name;
  std::string sort_key;
  std::uint64_t size;
  std::int64_t time;
};

void handle_list(std::string_view path, FileChannelShared& channel) {
  if (path.empty()) {
    // One root on this system: the file system's.
    channel.send(desk_protocol::FileFrameType::listing, "OK\t\nD\t/\t0\t0");
    return;
  }
  auto listing = folder_listing(path, kListingLimit);
  if (!listing) {
    channel.send(desk_protocol::FileFrameType::error, "列不出来 " + std::string(path) + ": " + listing.error());
    return;
  }
  channel.send(desk_protocol::FileFrameType::listing, std::move(listing).value());
}

void handle_get(std::string_view path_text, FileChannelShared& channel) {
  if (path_text.empty()) {
    channel.send(desk_protocol::FileFrameType::error, "GET 没给路径");
    return;
  }
  const std::string path(path_text);
  if (channel.sending()) {
    log_line("文件传输：对端要「" + path + "」，但本端正在**发**另一个文件 → 顶回（发方向独占一次一个）");
    channel.send(desk_protocol::FileFrameType::error, "正在发另一个文件，一次只能发一个");
    return;
  }
  // Only what this agent put on its clipboard for the viewer is served.
  if (!channel.offers().contains(path)) {
    channel.send(desk_protocol::FileFrameType::error, "不是本端剪贴板提供的文件：" + path);
    return;
  }
  struct stat info {};
  if (!platform::check_path(path) || ::stat(path.c_str(), &info) != 0) {
    channel.send(desk_protocol::FileFrameType::error, "打不开 " + path + ": " + std::strerror(errno));
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    channel.send(desk_protocol::FileFrameType::error, "这是一个目录，请先进去再下载里面的文件");
    return;
  }
  auto file = platform::ReadableFile::open(path);
  if (!file) {
    channel.send(desk_protocol::FileFrameType::error, "读不了 " + path + ": " + file.error());
    return;
  }
  const std::uint64_t size = file.value().size();
  if (size > desk_protocol::kLargestFile) {
    channel.send(desk_protocol::FileFrameType::error, too_large(size));
    return;
  }
  channel.begin_send(zembrik::decode_utf8_lossy(std::filesystem::path(path).filename().string()), std::move(file).value(),
                     size);
}

void handle_put(const std::vector<std::string_view>& fields, FileChannelShared& channel) {
  const std::string folder_text(field(fields, 1));
  const std::string name(field(fields, 2));
  if (folder_text.empty() || name.empty()) {
    channel.send(desk_protocol::FileFrameType::error, "PUT 缺目录或文件名");
    return;
  }
  const auto parsed_size = desk_protocol::parse_decimal(field(fields, 3));
  if (!parsed_size) {
    channel.send(desk_protocol::FileFrameType::error, desk_protocol::bad_put_size_text(field(fields, 3)));
    return;
  }
  const std::uint64_t size = *parsed_size;
  if (channel.inbound_busy()) {
    log_line("文件传输：对端要推「" + name + "」，但本端正在收另一个文件 → 顶回（收方向独占一次一个）");
    channel.send(desk_protocol::FileFrameType::error, "正在收另一个文件，一次只能收一个");
    return;
  }
  if (size > desk_protocol::kLargestFile) {
    channel.send(desk_protocol::FileFrameType::error, too_large(size));
    return;
  }
  std::error_code ec;
  auto folder = platform::check_path(folder_text) && std::filesystem::is_directory(folder_text, ec)
                    ? platform::LocalFolder::open(folder_text, false)
                    : zembrik::Result<platform::LocalFolder>(Error{"not a folder"});
  if (!folder) {
    channel.send(desk_protocol::FileFrameType::error, "目标目录不存在：" + folder_text);
    return;
  }
  // A peer's name is one plain name: nothing that leaves the folder.
  if (!platform::is_safe_peer_name(name)) {
    channel.send(desk_protocol::FileFrameType::error, "文件名不合法");
    return;
  }
  auto target = desk_clip::free_name(folder.value(), name);
  if (!target) {
    channel.send(desk_protocol::FileFrameType::error, "建不了临时文件：" + target.error());
    return;
  }
  channel.begin_receive(ReceiveTarget{std::move(folder).value(), std::move(target).value(), desk_clip::AtTarget::keep_apart, name}, name,
                        size, true);
}

}  // namespace

zembrik::Result<std::string> folder_listing(std::string_view path, std::size_t limit) {
  const std::string folder(path);
  if (auto usable = platform::check_path(folder); !usable) return usable.failure();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return Error{ec.message()};
  std::vector<Entry> folders;
  std::vector<Entry> files;
  std::string header = "OK\t" + folder;
  std::size_t total = header.size();
  for (const std::filesystem::directory_entry& entry : it) {
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    std::string name = zembrik::decode_utf8_lossy(entry.path().filename().string());
    // Each line: kind, name, size and time with their TABs, and its LF.
    total += name.size() + 48;
    if (total > limit) return Error{"条目太多，一帧装不下（上限 " + to_string(limit) + " 字节）"};
    const std::int64_t time = std::max<std::int64_t>(info.st_mtim.tv_sec, 0);
    const bool is_folder = S_ISDIR(info.st_mode);
    std::string key = zembrik::to_lower(name);
    (is_folder ? folders : files)
        .push_back(Entry{std::move(name), std::move(key), is_folder ? 0 : static_cast<std::uint64_t>(info.st_size), time});
  }
  auto by_key = [](const Entry& a, const Entry& b) { return a.sort_key < b.sort_key; };
  std::stable_sort(folders.begin(), folders.end(), by_key);
  std::stable_sort(files.begin(), files.end(), by_key);
  std::string out = std::move(header);
  auto add = [&out](const char* kind, const Entry& e) {
    out += "\n";
    out += kind;
    out += "\t" + e.name + "\t" + to_string(e.size) + "\t" + to_string(e.time);
  };
  for (const Entry& e : folders) add("D", e);
  for (const Entry& e : files) add("F", e);
  return out;
}

void handle_file_request(std::string_view request, FileChannelShared& channel) {
  const std::vector<std::string_view> fields = split_tabs(request);
  const std::string_view verb = fields[0];
  if (verb == "LIST") return handle_list(field(fields, 1), channel);
  if (verb == "GET") return handle_get(field(fields, 1), channel);
  if (verb == "PUT") return handle_put(fields, channel);
  channel.send(desk_protocol::FileFrameType::error, "未知请求：" + std::string(verb));
}

}  // namespace quenlo::files
