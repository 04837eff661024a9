// Records that command handlers answer with and that some events carry. They
// only travel to the front end: each has the writer of the output it occurs in
// and no reader of its own. Every member is always written; an optional one
// without value is written as null (nullable_field), never left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"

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

// sftp_stat, ftp_stat and local_stat.
struct PathStat {
  std::uint64_t size = 0;
  std::optional<std::string> modified;  // decimal Unix seconds

  bool operator==(const PathStat&) const = default;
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

// One tab's run of ssh_batch_exec. The output members are written as "stdout"
// and "stderr"; they are named otherwise here because the C library may define
// those names as macros.
struct BatchExecResult {
  std::string tabId;
  bool ok = false;
  std::string stdoutText;
  std::string stderrText;
  std::optional<std::uint32_t> exitCode;
  std::optional<std::string> error;
  std::uint64_t durationMs = 0;

  bool operator==(const BatchExecResult&) const = default;
};

// Written as the lower-case words "ok", "warn", "error", "info".
enum class DiagnoseStatus : std::uint8_t { ok, warn, error, info };

struct DiagnoseStep {
  std::string id;
  std::string label;
  DiagnoseStatus status = DiagnoseStatus::ok;
  std::string message;

  bool operator==(const DiagnoseStep&) const = default;
};

// ssh_diagnose: the verdict and the steps in the order they ran.
struct SshDiagnoseReport {
  bool ok = false;
  std::uint64_t elapsedMs = 0;
  std::vector<std::string> authMethods;
  std::vector<DiagnoseStep> steps;

  bool operator==(const SshDiagnoseReport&) const = default;
};

// One prompt of an "ssh:auth-prompt" event.
struct AuthPrompt {
  std::string prompt;
  bool echo = false;

  bool operator==(const AuthPrompt&) const = default;
};

// The payload of "devices:tunnel". code and message stay empty texts unless
// state is "error".
struct TunnelEvent {
  std::uint16_t port = 0;
  std::string device_id;
  std::string state;  // "open", "closed" or "error"
  std::string code;
  std::string message;

  bool operator==(const TunnelEvent&) const = default;
};

// One item of session_log_list.
struct SessionLogEntry {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // Unix seconds; 0 before 1970

  bool operator==(const SessionLogEntry&) const = default;
};

// announcement_get; the handler answers null itself when there is nothing to show.
struct AnnouncementResult {
  bool enabled = false;
  std::string title;
  std::string content;
  std::string updatedAt;

  bool operator==(const AnnouncementResult&) const = default;
};

// vdd_status.
struct VddStatus {
  bool supported = false;
  bool elevated = false;
  bool installed = false;
  bool lit = false;
  bool dormant = false;
  bool auto_disabled = false;

  bool operator==(const VddStatus&) const = default;
};

// Command results, as compact JSON text; list results as an array in the
// handler's order.
std::string remote_entries_to_json(const std::vector<RemoteEntry>& entries);
std::string path_stat_to_json(const PathStat& stat);
std::string remote_full_stat_to_json(const RemoteFullStat& stat);
std::string encoding_guess_to_json(const EncodingGuess& guess);
std::string tree_counts_to_json(const TreeCounts& counts);
std::string batch_exec_results_to_json(const std::vector<BatchExecResult>& results);
std::string ssh_diagnose_report_to_json(const SshDiagnoseReport& report);
std::string session_log_entries_to_json(const std::vector<SessionLogEntry>& entries);
std::string announcement_result_to_json(const AnnouncementResult& announcement);
std::string vdd_status_to_json(const VddStatus& status);

// Event payloads, as JSON values: the prompt array that goes into the
// auth-prompt payload, and the whole tunnel payload.
Json auth_prompts_to_value(const std::vector<AuthPrompt>& prompts);
Json tunnel_event_to_value(const TunnelEvent& event);

// The local copy that a remote-edit command prepared.
struct PrepareEditResult {
  std::string localPath;

  bool operator==(const PrepareEditResult&) const = default;
};

struct ElevationStatus {
  bool elevated = false;

  bool operator==(const ElevationStatus&) const = default;
};

// Start at logon: whether the entry exists, whether this process is elevated.
struct AutolaunchStatus {
  bool installed = false;
  bool elevated = false;
  bool supported = true;

  bool operator==(const AutolaunchStatus&) const = default;
};

// The outcome of enabling or tearing down remote access on this machine.
struct RemoteAccessResult {
  bool ok = false;
  std::string account;
  std::string password;
  bool listening = false;
  std::string log;

  bool operator==(const RemoteAccessResult&) const = default;
};

}  // namespace corvix

namespace zembrik::record {

template <>
struct EnumNames<corvix::DiagnoseStatus> {
  static constexpr std::array<std::string_view, 4> names{"ok", "warn", "error", "info"};
};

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
struct Describe<corvix::PathStat> {
  using R = corvix::PathStat;
  static constexpr std::string_view name = "PathStat";
  static constexpr std::array fields{
      required_field<&R::size>("size"),
      nullable_field<&R::modified>("modified"),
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
struct Describe<corvix::BatchExecResult> {
  using R = corvix::BatchExecResult;
  static constexpr std::string_view name = "BatchExecResult";
  static constexpr std::array fields{
      required_field<&R::tabId>("tabId"),
      required_field<&R::ok>("ok"),
      required_field<&R::stdoutText>("stdout"),
      required_field<&R::stderrText>("stderr"),
      nullable_field<&R::exitCode>("exitCode"),
      nullable_field<&R::error>("error"),
      required_field<&R::durationMs>("durationMs"),
  };
};

template <>
struct Describe<corvix::DiagnoseStep> {
  using R = corvix::DiagnoseStep;
  static constexpr std::string_view name = "DiagnoseStep";
  static constexpr std::array fields{
      required_field<&R::id>("id"),
      required_field<&R::label>("label"),
      required_field<&R::status>("status"),
      required_field<&R::message>("message"),
  };
};

template <>
struct Describe<corvix::SshDiagnoseReport> {
  using R = corvix::SshDiagnoseReport;
  static constexpr std::string_view name = "SshDiagnoseReport";
  static constexpr std::array fields{
      required_field<&R::ok>("ok"),
      required_field<&R::elapsedMs>("elapsedMs"),
      required_field<&R::authMethods>("authMethods"),
      required_field<&R::steps>("steps"),
  };
};

template <>
struct Describe<corvix::AuthPrompt> {
  using R = corvix::AuthPrompt;
  static constexpr std::string_view name = "AuthPrompt";
  static constexpr std::array fields{
      required_field<&R::prompt>("prompt"),
      required_field<&R::echo>("echo"),
  };
};

template <>
struct Describe<corvix::TunnelEvent> {
  using R = corvix::TunnelEvent;
  static constexpr std::string_view name = "TunnelEvent";
  static constexpr std::array fields{
      required_field<&R::port>("port"),
      required_field<&R::device_id>("device_id"),
      required_field<&R::state>("state"),
      required_field<&R::code>("code"),
      required_field<&R::message>("message"),
  };
};

template <>
struct Describe<corvix::SessionLogEntry> {
  using R = corvix::SessionLogEntry;
  static constexpr std::string_view name = "SessionLogEntry";
  static constexpr std::array fields{
      required_field<&R::path>("path"),
      required_field<&R::name>("name"),
      required_field<&R::size>("size"),
      required_field<&R::modified>("modified"),
  };
};

template <>
struct Describe<corvix::AnnouncementResult> {
  using R = corvix::AnnouncementResult;
  static constexpr std::string_view name = "AnnouncementResult";
  static constexpr std::array fields{
      required_field<&R::enabled>("enabled"),
      required_field<&R::title>("title"),
      required_field<&R::content>("content"),
      required_field<&R::updatedAt>("updatedAt"),
  };
};

template <>
struct Describe<corvix::VddStatus> {
  using R = corvix::VddStatus;
  static constexpr std::string_view name = "VddStatus";
  static constexpr std::array fields{
      required_field<&R::supported>("supported"),
      required_field<&R::elevated>("elevated"),
      required_field<&R::installed>("installed"),
      required_field<&R::lit>("lit"),
      required_field<&R::dormant>("dormant"),
      required_field<&R::auto_disabled>("auto_disabled"),
  };
};

template <>
struct Describe<corvix::PrepareEditResult> {
  using R = corvix::PrepareEditResult;
  static constexpr std::string_view name = "PrepareEditResult";
  static constexpr std::array fields{required_field<&R::localPath>("localPath")};
};

template <>
struct Describe<corvix::ElevationStatus> {
  using R = corvix::ElevationStatus;
  static constexpr std::string_view name = "ElevationStatus";
  static constexpr std::array fields{required_field<&R::elevated>("elevated")};
};

template <>
struct Describe<corvix::AutolaunchStatus> {
  using R = corvix::AutolaunchStatus;
  static constexpr std::string_view name = "AutolaunchStatus";
  static constexpr std::array fields{
      required_field<&R::installed>("installed"),
      required_field<&R::elevated>("elevated"),
      required_field<&R::supported>("supported"),
  };
};

template <>
struct Describe<corvix::RemoteAccessResult> {
  using R = corvix::RemoteAccessResult;
  static constexpr std::string_view name = "RemoteAccessResult";
  static constexpr std::array fields{
      required_field<&R::ok>("ok"),
      required_field<&R::account>("account"),
      required_field<&R::password>("password"),
      required_field<&R::listening>("listening"),
      required_field<&R::log>("log"),
  };
};

}  // namespace zembrik::record
