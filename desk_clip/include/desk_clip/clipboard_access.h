// The desktop clipboard as the viewer's clip channel uses it: text and file
// lists out and in. Every call runs to completion on the caller's thread,
// within a few seconds. Readers give no value on any failure and never say
// why; writers return the error text for the caller to log.
//
// An X11 clipboard is served by its owner: what a writer puts there stays
// available while the caller keeps pumping the same clipboard instance.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/clipboard.h"

namespace desk_clip {

// At most this many names are taken from a file list.
inline constexpr std::size_t kMaxClipboardPaths = 2000;

// The text up to its first NUL; ill-formed UTF-8 becomes U+FFFD.
std::optional<std::string> read_clipboard_text(platform::Clipboard& clipboard);
// Puts the text there exactly as given: no line endings are changed.
zembrik::Status write_clipboard_text(platform::Clipboard& clipboard, std::string_view text);

// The local paths of the files the user copied, the first kMaxClipboardPaths.
std::optional<std::vector<std::string>> read_clipboard_file_paths(platform::Clipboard& clipboard);
// Puts the local files there as a file list; "没有文件可写" for none.
zembrik::Status clipboard_write_file_list(platform::Clipboard& clipboard, const std::vector<std::string>& paths);

}  // namespace desk_clip
