// Single files by the classic SCP conversation with a remote "scp -t" (sink)
// or "scp -f" (source) on an exec channel, streamed in both directions. An
// upload goes to a temporary name beside the target (upload_names.h), made
// and written by one remote command that also moves it over the target once
// the sink has ended well;
// a download goes to a partial file that is renamed into place only after
// the remote's status byte and exit status say the data is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/base.h"
#include "transfer/ssh/channel_stream.h"
#include "transfer/ssh/ssh_tab.h"

namespace corvix::transfer {

inline constexpr std::size_t kScpLineLimit = 1'048'576;

Result<std::string> scp_read_line(ChannelStream& stream);
Status read_scp_ack(ChannelStream& stream);

// `size` bytes read from `local_fd`. With a `keep_key` (kept_parts.h), a
// temporary that a cut upload of the same paths left is removed first, and
// this one's is recorded when it cannot be removed after a failure.
Status scp_upload_file(const SshTab& tab, int local_fd, std::uint64_t size, const std::string& remote_path,
                       const std::string& keep_key = {});
Status scp_download_file(const SshTab& tab, const std::string& remote_path, const std::filesystem::path& local_path);

// What a download does with the file: hears its announced size before any
// data is accepted, then every piece in order; an error of either ends it.
struct ScpReceiver {
  std::function<Status(std::uint64_t)> announced;
  std::function<Status(std::string_view)> data;
};
// The remote file handed to `receiver`; complete once this succeeds.
Status scp_download(const SshTab& tab, const std::string& remote_path, const ScpReceiver& receiver);

// (folder, name) of a remote file path: "Remote path must point to a file" for "" or only "/".
Result<std::pair<std::string, std::string>> split_remote_file_path(const std::string& path);

}  // namespace corvix::transfer
