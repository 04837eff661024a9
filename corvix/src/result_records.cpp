#include "result_records.h"

namespace corvix {

using record::Style;

std::string remote_entries_to_json(const std::vector<RemoteEntry>& entries) {
  return record::to_text(entries, Style::compact);
}
std::string path_stat_to_json(const PathStat& stat) { return record::to_text(stat, Style::compact); }
std::string remote_full_stat_to_json(const RemoteFullStat& stat) { return record::to_text(stat, Style::compact); }
std::string encoding_guess_to_json(const EncodingGuess& guess) { return record::to_text(guess, Style::compact); }
std::string tree_counts_to_json(const TreeCounts& counts) { return record::to_text(counts, Style::compact); }
std::string batch_exec_results_to_json(const std::vector<BatchExecResult>& results) {
  return record::to_text(results, Style::compact);
}
std::string ssh_diagnose_report_to_json(const SshDiagnoseReport& report) {
  return record::to_text(report, Style::compact);
}
std::string session_log_entries_to_json(const std::vector<SessionLogEntry>& entries) {
  return record::to_text(entries, Style::compact);
}
std::string announcement_result_to_json(const AnnouncementResult& announcement) {
  return record::to_text(announcement, Style::compact);
}
std::string vdd_status_to_json(const VddStatus& status) { return record::to_text(status, Style::compact); }

Json auth_prompts_to_value(const std::vector<AuthPrompt>& prompts) { return record::to_value(prompts); }
Json tunnel_event_to_value(const TunnelEvent& event) { return record::to_value(event); }

}  // namespace corvix
