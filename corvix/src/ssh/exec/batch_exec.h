// One command on many SSH tabs: in consecutive groups of at most eight runs
// at once, each host's failure its own item.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ssh/records.h"

namespace corvix::ssh {

class SshSession;

struct BatchTarget {
  std::string tabId;
  std::shared_ptr<SshSession> session;  // none for a tab without one
};

inline constexpr std::uint64_t kBatchConcurrencyCeiling = 8;

// 1 for 0, else at most the ceiling.
std::uint64_t batch_group_size(std::uint64_t requested);

// One item per target. Inside each group the tabs without a session come
// first, then the runs, each part in list order.
std::vector<BatchExecResult> ssh_batch_exec(const std::vector<BatchTarget>& targets, const std::string& command,
                                            std::uint64_t max_concurrency);

}  // namespace corvix::ssh
