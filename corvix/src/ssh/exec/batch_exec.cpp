#include "ssh/exec/batch_exec.h"

#include <algorithm>
#include <future>
#include <system_error>

#include "base/log.h"

#include "ssh/exec/exec_outcome.h"
#include "ssh/session/ssh_session.h"

namespace corvix::ssh {

namespace {

BatchExecResult failed(const std::string& tab, std::string error) {
  BatchExecResult item;
  item.tabId = tab;
  item.error = std::move(error);
  return item;
}

BatchExecResult item_of(const std::string& tab, TimedExec run) {
  if (!run.result) return failed(tab, run.result.error());
  ExecOutput& output = run.result.value();
  BatchExecResult item;
  item.tabId = tab;
  item.stdoutText = std::move(output.stdout_text);
  item.stderrText = std::move(output.stderr_text);
  if (output.exit_status && *output.exit_status >= 0) item.exitCode = static_cast<std::uint32_t>(*output.exit_status);
  if (const std::string why = abnormal_end(output); !why.empty()) item.error = why;
  item.ok = !item.error && item.exitCode == 0u;
  item.durationMs = run.elapsed_ms;
  return item;
}

}  // namespace

std::uint64_t batch_group_size(std::uint64_t requested) {
  return requested == 0 ? 1 : std::min(requested, kBatchConcurrencyCeiling);
}

std::vector<BatchExecResult> ssh_batch_exec(const std::vector<BatchTarget>& targets, const std::string& command,
                                            std::uint64_t max_concurrency) {
  const std::size_t group = batch_group_size(max_concurrency);
  std::vector<BatchExecResult> items;
  items.reserve(targets.size());
  for (std::size_t first = 0; first < targets.size(); first += group) {
    const std::size_t end = std::min(targets.size(), first + group);
    std::vector<std::pair<std::string, std::future<TimedExec>>> runs;
    for (std::size_t i = first; i < end; ++i) {
      const BatchTarget& target = targets[i];
      if (!target.session) {
        items.push_back(failed(target.tabId, "SSH session does not exist"));
        continue;
      }
      try {
        runs.emplace_back(target.tabId, std::async(std::launch::async, [session = target.session, &command] {
                            return ssh_exec_timed(session->connection(), command, kBatchExecLimits);
                          }));
      } catch (const std::system_error& e) {
        log::error("corvix_lib::ssh", std::string("[SSH] batch exec task join failed: ") + e.what());
        items.push_back(failed(target.tabId, std::string("Task failed: ") + e.what()));
      }
    }
    for (auto& [tab, run] : runs) items.push_back(item_of(tab, run.get()));
  }
  return items;
}

}  // namespace corvix::ssh
