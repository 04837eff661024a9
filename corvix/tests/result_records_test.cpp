// The result and event records as the front end receives them: every member
// under its exact name, in declaration order, absent values as null.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "account/records.h"
#include "capture/records.h"
#include "desk/records.h"
#include "ssh/records.h"
#include "system/records.h"
#include "transfer/common/records.h"

namespace corvix {
namespace {

TEST(ResultRecords, RemoteEntryWritesNullForWhatTheListingLacks) {
  RemoteEntry bare;
  bare.name = "notes \"old\".txt";
  RemoteEntry full;
  full.name = "etc";
  full.is_dir = true;
  full.size = std::numeric_limits<std::uint64_t>::max();
  full.modified = "1700000000";
  full.permissions = "drwxr-xr-x";
  full.owner = "0";
  full.displayName = "你好";
  // The six keys of every listing; a shown name only where one is needed.
  EXPECT_EQ(record::to_text(std::vector<RemoteEntry>{bare, full}, record::Style::compact),
            R"([{"name":"notes \"old\".txt","is_dir":false,"size":0,"modified":null,"permissions":null,"owner":null},)"
            R"({"name":"etc","is_dir":true,"size":18446744073709551615,"modified":"1700000000",)"
            R"("permissions":"drwxr-xr-x","owner":"0","displayName":"你好"}])");
  EXPECT_EQ(record::to_text(std::vector<RemoteEntry>{}, record::Style::compact), "[]");
}

TEST(ResultRecords, StatsAndGuessesWriteNullForAbsentValues) {
  PathStat stat;
  stat.size = 42;
  EXPECT_EQ(record::to_text(stat, record::Style::compact), R"({"size":42,"modified":null})");

  RemoteFullStat full;
  full.size = 7;
  full.modified = "2024-01-02 03:04";
  full.perms = 04755;
  full.gid = 0;
  EXPECT_EQ(record::to_text(full, record::Style::compact),
            R"({"isDir":false,"size":7,"modified":"2024-01-02 03:04","perms":2541,"uid":null,"user":null,)"
            R"("gid":0,"group":null})");

  EncodingGuess guess;
  guess.encoding = "UTF-16 LE";
  guess.confidence = "certain";
  guess.bom = "UTF-16 LE";
  EXPECT_EQ(record::to_text(guess, record::Style::compact),
            R"({"encoding":"UTF-16 LE","confidence":"certain","isBinary":false,"bom":"UTF-16 LE"})");
  guess.bom.reset();
  EXPECT_EQ(record::to_text(guess, record::Style::compact),
            R"({"encoding":"UTF-16 LE","confidence":"certain","isBinary":false,"bom":null})");
}

TEST(ResultRecords, BatchResultsOfAFailedTaskAndOfARun) {
  BatchExecResult failed;
  failed.tabId = "t1";
  failed.error = "Task failed: join error";
  BatchExecResult ran;
  ran.tabId = "t2";
  ran.ok = true;
  ran.stdoutText = "line\n";
  ran.stderrText = "warn\t1";
  ran.exitCode = 0;
  ran.durationMs = 1250;
  EXPECT_EQ(record::to_text(std::vector<BatchExecResult>{failed, ran}, record::Style::compact),
            R"([{"tabId":"t1","ok":false,"stdout":"","stderr":"","exitCode":null,"error":"Task failed: join error",)"
            R"("durationMs":0},)"
            R"({"tabId":"t2","ok":true,"stdout":"line\n","stderr":"warn\t1","exitCode":0,"error":null,)"
            R"("durationMs":1250}])");
}

TEST(ResultRecords, DiagnoseReportWritesStatusesAsWords) {
  SshDiagnoseReport report;
  report.ok = false;
  report.elapsedMs = 812;
  report.authMethods = {"publickey", "password"};
  report.steps = {
      {"dns", "Resolve host", DiagnoseStatus::ok, "10.0.0.5"},
      {"credential", "Credentials", DiagnoseStatus::warn, "no key"},
      {"auth", "Authenticate", DiagnoseStatus::error, "denied"},
      {"methods", "Methods", DiagnoseStatus::info, ""},
  };
  EXPECT_EQ(record::to_text(report, record::Style::compact),
            R"({"ok":false,"elapsedMs":812,"authMethods":["publickey","password"],"steps":[)"
            R"({"id":"dns","label":"Resolve host","status":"ok","message":"10.0.0.5"},)"
            R"({"id":"credential","label":"Credentials","status":"warn","message":"no key"},)"
            R"({"id":"auth","label":"Authenticate","status":"error","message":"denied"},)"
            R"({"id":"methods","label":"Methods","status":"info","message":""}]})");

  report.authMethods.clear();
  report.steps.clear();
  EXPECT_EQ(record::to_text(report, record::Style::compact), R"({"ok":false,"elapsedMs":812,"authMethods":[],"steps":[]})");
}

TEST(ResultRecords, EventPayloadsAreValues) {
  Json payload = Json::object();
  payload["tabId"] = "t1";
  payload["prompts"] = record::to_value(std::vector<AuthPrompt>{{"Password: ", false}, {"Token code: ", true}});
  EXPECT_EQ(payload.dump(),
            R"({"prompts":[{"echo":false,"prompt":"Password: "},{"echo":true,"prompt":"Token code: "}],"tabId":"t1"})");
  EXPECT_EQ(record::to_value(std::vector<AuthPrompt>{}), Json::array());

  TunnelEvent open;
  open.port = 65535;
  open.device_id = "dev-1";
  open.state = "open";
  EXPECT_EQ(record::to_value(open).dump(),
            R"({"code":"","device_id":"dev-1","message":"","port":65535,"state":"open"})");
}

TEST(ResultRecords, SessionLogEntryBefore1970HasModifiedZero) {
  SessionLogEntry entry;
  entry.path = "C:\\logs\\a.log";
  entry.name = "a.log";
  entry.size = 2048;
  EXPECT_EQ(record::to_text(std::vector<SessionLogEntry>{entry}, record::Style::compact),
            R"([{"path":"C:\\logs\\a.log","name":"a.log","size":2048,"modified":0}])");
}

TEST(ResultRecords, SmallResultsUseTheFrontEndsNames) {
  EXPECT_EQ(record::to_text(TreeCounts{3, 1, 0}, record::Style::compact), R"({"files":3,"dirs":1,"skipped":0})");
  EXPECT_EQ(record::to_text(AnnouncementResult{true, "Notice", "a\nb", "2024-05-01"}, record::Style::compact),
            R"({"enabled":true,"title":"Notice","content":"a\nb","updatedAt":"2024-05-01"})");
  VddStatus vdd;
  vdd.supported = true;
  vdd.auto_disabled = true;
  EXPECT_EQ(record::to_text(vdd, record::Style::compact),
            R"({"supported":true,"elevated":false,"installed":false,"lit":false,"dormant":false,"auto_disabled":true})");
}

}  // namespace
}  // namespace corvix
