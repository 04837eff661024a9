// The local tree of an upload, breadth first, in the order the file system
// lists it: folders and regular files only. Links are counted as skipped and
// never followed, nor are FIFOs, devices and sockets taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvix::transfer {

struct TreeFileEntry {
  std::string rel_path;     // "/"-separated below the root
  std::string source_path;  // the full local path
  std::uint64_t size = 0;
};

struct TreeListing {
  std::vector<TreeFileEntry> files;
  std::vector<std::string> dirs;  // relative paths, parents first
  std::uint32_t skipped = 0;      // unlistable folders, links and special files
};

// The paths that a walk of a remote tree keeps (its own and the server's),
// in bytes: a million entries of the longest usual paths, while a server
// that describes deep trees of long names cannot take all memory.
inline constexpr std::size_t kMaxTreePathBytes = std::size_t{256} << 20;
inline constexpr const char* kTreePathsTooLong = "Remote tree holds too many bytes of names";

TreeListing walk_local_tree(const std::filesystem::path& local_dir);

}  // namespace corvix::transfer
