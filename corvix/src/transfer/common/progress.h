// Progress of one transfer, tagged by its tab and operation id. A reporter
// hands every call on as one "sftp:op-progress" payload to its sink; the
// ticker keeps one operation's counters and reports through its reporter.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/event_payloads.h"

namespace corvix::transfer {

class OpProgress {
 public:
  using Sink = std::function<void(const OpProgressEvent&)>;
  OpProgress(std::string tab_id, std::string op_id, Sink sink);

  // A reporter for a command's opId: none when it is absent or blank; the id is trimmed.
  static std::optional<OpProgress> for_op_id(const std::string& tab_id, const std::optional<std::string>& op_id,
                                             Sink sink);

  void emit(std::uint64_t done_bytes, std::uint64_t total_bytes, std::uint64_t done_files, std::uint64_t total_files,
            const std::string& current) const;

 private:
  std::string tab_id_;
  std::string op_id_;
  Sink sink_;
};

struct OpProgressTicker {
  std::string current;
  const OpProgress* reporter = nullptr;
  std::uint64_t totalBytes = 0;
  std::uint64_t doneBytes = 0;
  std::uint64_t doneFiles = 0;
  std::uint64_t totalFiles = 0;

  // Replaces doneBytes and reports all counters.
  void set_done(std::uint64_t done_bytes);
  void report() const;
};

}  // namespace corvix::transfer
