// The raw-binary call: the page sends a file's bytes as the body, with the tab
// id and the remote path in the percent-encoded headers "x-tab-id" and
// "x-remote-path".
#pragma once

#include <string>
#include <string_view>

#include "bridge/call.h"
#include "core/base.h"

namespace corvix::bridge {

struct RawUpload {
  std::string tab_id;
  std::string remote_path;
  std::string_view bytes;  // the call's body
};

// The upload's parts, or the message that refuses it: a JSON body, or a
// header that is missing or holds a byte other than a tab or visible ASCII.
Result<RawUpload> read_raw_upload(const Call& call);

// Percent-decodes a header value; when the decoded bytes are not UTF-8 the
// value is kept as it came.
std::string decode_header_value(std::string_view value);

}  // namespace corvix::bridge
