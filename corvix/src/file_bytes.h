// Whole-file reads with a size cap, failing with the system's bare error text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "result.h"

namespace corvix {

struct FileRead {
  std::string bytes;
  bool too_large = false;  // more than the cap: `bytes` holds a part only
};

// Reads at most `limit` + 1 bytes of the file, following links.
Result<FileRead> read_file_capped(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace corvix
