// Temporary names of uploads beside their targets:
// "<target>.zembrik-upload-<pid>-<nanoseconds>-<random>", which no other
// upload (of this process, another program or another client) can claim. An
// upload creates its temporary exclusively, never through a link, and a cut
// one keeps it under that name for its resume (kept_parts.h).
#pragma once

#include <string>

namespace corvix::transfer {

std::string unique_upload_name(const std::string& remote_path);

}  // namespace corvix::transfer
