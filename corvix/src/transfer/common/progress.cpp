#include "transfer/common/progress.h"

#include "base/unicode_text.h"
#include "core/base.h"

namespace corvix::transfer {

OpProgress::OpProgress(std::string tab_id, std::string op_id, Sink sink)
    : tab_id_(std::move(tab_id)), op_id_(std::move(op_id)), sink_(std::move(sink)) {}

std::optional<OpProgress> OpProgress::for_op_id(const std::string& tab_id, const std::optional<std::string>& op_id,
                                                Sink sink) {
  if (!op_id) return std::nullopt;
  std::string trimmed(trim_white_space(*op_id));
  if (trimmed.empty()) return std::nullopt;
  return OpProgress(tab_id, std::move(trimmed), std::move(sink));
}

void OpProgress::emit(std::uint64_t done_bytes, std::uint64_t total_bytes, std::uint64_t done_files,
                      std::uint64_t total_files, const std::string& current) const {
  if (sink_) sink_({tab_id_, op_id_, done_bytes, total_bytes, done_files, total_files, current});
}

void OpProgressTicker::set_done(std::uint64_t done_bytes) {
  doneBytes = done_bytes;
  report();
}

void OpProgressTicker::report() const {
  if (reporter) reporter->emit(doneBytes, totalBytes, doneFiles, totalFiles, current);
}

}  // namespace corvix::transfer
