// Records of the file commands' results: listings, stats, encoding guesses, tree
// counts and edit copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"
#include "system/records.h"

namespace corvix {

using Json = record::Json;

// One entry of a remote directory listing (sftp_list, ftp_list).
struct RemoteEntry {
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;
  std::optional<std::string> modified;     // decimal Unix seconds
  std::optional<std::string> permissions;  // ls -l form, e.g. "drwxr-xr-x"
  std::optional<std::string> owner;        // user name, else the numeric id
  // How to show a name that is not UTF-8 (`name` keeps its bytes for the
  // operations): decoded as GBK where it reads as GBK; absent, and left out of
  // the JSON, for UTF-8 names and on the FTP road.
  std::optional<std::string> displayName;

  bool operator==(const RemoteEntry&) const = default;
};

// sftp_full_stat.
struct RemoteFullStat {
  bool isDir = false;
  std::uint64_t size = 0;
  std::optional<std::string> modified;  // Unix seconds or another date text
  std::optional<std::uint32_t> perms;   // mode bits
  std::optional<std::uint32_t> uid;
  std::optional<std::string> user;
  std::optional<std::uint32_t> gid;
  std::optional<std::string> group;

  bool operator==(const RemoteFullStat&) const = default;
};

// sftp_detect_encoding and ftp_detect_encoding.
struct EncodingGuess {
  std::string encoding;
  std::string confidence;  // a word: "certain", "high", "probable", "low"
  bool isBinary = false;
  std::optional<std::string> bom;

  bool operator==(const EncodingGuess&) const = default;
};

// The tree transfers' counts.
struct TreeCounts {
  std::uint32_t files = 0;
  std::uint32_t dirs = 0;
  std::uint32_t skipped = 0;

  bool operator==(const TreeCounts&) const = default;
};

// The local copy that a remote-edit command prepared.
struct PrepareEditResult {
  std::string localPath;

  bool operator==(const PrepareEditResult&) const = default;
};

}  // namespace corvix

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::RemoteEntry, name, is_dir, size, (modified, nullable), (permissions, nullable),
               (owner, nullable), displayName);

ZEMBRIK_RECORD(corvix::RemoteFullStat, isDir, size, (modified, nullable), (perms, nullable), (uid, nullable),
               (user, nullable), (gid, nullable), (group, nullable));

ZEMBRIK_RECORD(corvix::EncodingGuess, encoding, confidence, isBinary, (bom, nullable));

ZEMBRIK_RECORD(corvix::TreeCounts, files, dirs, skipped);

ZEMBRIK_RECORD(corvix::PrepareEditResult, localPath);

}  // namespace zembrik::record
