// Text on the desktop's clipboard. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/base.h"

namespace corvix::host {

inline constexpr std::size_t kMaxClipboardText = std::size_t{16} << 20;

void write_clipboard_text(std::string_view text);

// Calls `done` once with the clipboard's text ("" when it holds none), or an
// error when the text is larger than kMaxClipboardText.
void read_clipboard_text(std::function<void(Result<std::string>)> done);

}  // namespace corvix::host
