#include "desk_clip/clipboard_access.h"

#include <chrono>

#include "base/unicode_text.h"
#include "platform/uri_list.h"

namespace desk_clip {

using zembrik::Error;
using zembrik::Result;
using zembrik::Status;

namespace {

using namespace std::chrono_literals;
using Format = platform::Clipboard::Format;

constexpr auto kReadLimit = 2s;
constexpr std::size_t kMaxTextBytes = std::size_t{16} << 20;
// 2,000 paths of up to 4 KiB, some of their bytes percent-encoded.
constexpr std::size_t kMaxListBytes = std::size_t{24} << 20;

}  // namespace

std::optional<std::string> read_clipboard_text(platform::Clipboard& clipboard) {
  auto text = clipboard.read(Format::text, kMaxTextBytes, kReadLimit);
  if (!text) return std::nullopt;
  return zembrik::decode_utf8_lossy(std::string_view(*text).substr(0, text->find('\0')));
}

Status write_clipboard_text(platform::Clipboard& clipboard, std::string_view text) {
  if (Status offered = clipboard.offer({{Format::text, std::string(text)}}); !offered)
    return Error{"SetClipboardData 失败：" + offered.error()};
  return {};
}

std::optional<std::vector<std::string>> read_clipboard_file_paths(platform::Clipboard& clipboard) {
  const auto text = clipboard.read(Format::file_list, kMaxListBytes, kReadLimit);
  if (!text) return std::nullopt;
  auto paths = platform::parse_uri_list(*text);
  if (!paths) return std::nullopt;
  std::erase(*paths, std::string());
  if (paths->size() > kMaxClipboardPaths) paths->resize(kMaxClipboardPaths);
  return paths;
}

Status clipboard_write_file_list(platform::Clipboard& clipboard, const std::vector<std::string>& paths) {
  if (paths.empty()) return Error{"没有文件可写"};
  if (Status offered = clipboard.offer({{Format::file_list, platform::uri_list_text(paths)}}); !offered)
    return Error{"SetClipboardData(CF_HDROP) 失败：" + offered.error()};
  return {};
}

}  // namespace desk_clip
