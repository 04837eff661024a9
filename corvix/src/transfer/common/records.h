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

template <>
struct Describe<corvix::RemoteEntry> {
  using R = corvix::RemoteEntry;
  static constexpr std::string_view name = "RemoteEntry";
  static constexpr std::array fields{
      required_field<&R::name>("name"),
      required_field<&R::is_dir>("is_dir"),
      required_field<&R::size>("size"),
      nullable_field<&R::modified>("modified"),
      nullable_field<&R::permissions>("permissions"),
      nullable_field<&R::owner>("owner"),
  };
};

template <>
struct Describe<corvix::RemoteFullStat> {
  using R = corvix::RemoteFullStat;
  static constexpr std::string_view name = "RemoteFullStat";
  static constexpr std::array fields{
      required_field<&R::isDir>("isDir"),
      required_field<&R::size>("size"),
      nullable_field<&R::modified>("modified"),
      nullable_field<&R::perms>("perms"),
      nullable_field<&R::uid>("uid"),
      nullable_field<&R::user>("user"),
      nullable_field<&R::gid>("gid"),
      nullable_field<&R::group>("group"),
  };
};

template <>
struct Describe<corvix::EncodingGuess> {
  using R = corvix::EncodingGuess;
  static constexpr std::string_view name = "EncodingGuess";
  static constexpr std::array fields{
      required_field<&R::encoding>("encoding"),
      required_field<&R::confidence>("confidence"),
      required_field<&R::isBinary>("isBinary"),
      nullable_field<&R::bom>("bom"),
  };
};

template <>
struct Describe<corvix::TreeCounts> {
  using R = corvix::TreeCounts;
  static constexpr std::string_view name = "TreeCounts";
  static constexpr std::array fields{
      required_field<&R::files>("files"),
      required_field<&R::dirs>("dirs"),
      required_field<&R::skipped>("skipped"),
  };
};

template <>
struct Describe<corvix::PrepareEditResult> {
  using R = corvix::PrepareEditResult;
  static constexpr std::string_view name = "PrepareEditResult";
  static constexpr std::array fields{required_field<&R::localPath>("localPath")};
};

}  // namespace zembrik::record
