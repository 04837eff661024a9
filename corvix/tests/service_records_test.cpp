// The small service records: what each reader accepts, the exact message for
// what it refuses, and what the writers that these records have emit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_cases.h"
#include "account/records.h"
#include "core/instance_records.h"
#include "desk/records.h"
#include "system/records.h"

namespace corvix {
namespace {

using testing::expect_cases;
using testing::kEnd;
using testing::RecordCase;

TEST(PinSettingsRecord, Reading) {
  expect_cases<PinSettings>({
      {"hash and salt only", R"({"pinHash":"h","pinSalt":"s"})", ""},
      {"null userId and lastSyncAt", R"({"pinHash":"h","pinSalt":"s","userId":null,"lastSyncAt":null})", ""},
      {"null pinHash", R"({"pinHash":null,"pinSalt":"s"})", "invalid type: null, expected a string", 15},
      {"no pinSalt", R"({"pinHash":"h","userId":"u"})", "missing field `pinSalt`"},
      {"neither, pinHash reported first", R"({"lastSyncAt":"x"})", "missing field `pinHash`"},
      {"four elements, two null", R"(["h","s",null,null])", ""},
      {"three elements", R"(["h","s",null])", "invalid length 3, expected struct PinSettings with 4 elements"},
      {"five elements", R"(["h","s",null,null,1])", "trailing characters", 20,
       "invalid length 5, expected fewer elements in array"},
      {"a string", R"("h")", "invalid type: string \"h\", expected struct PinSettings"},
      {"null", "null", "invalid type: null, expected struct PinSettings"},
  });
}

TEST(PinSettingsRecord, AbsentMembersAreLeftOutWhenWritten) {
  const auto saved = record::from_value<PinSettings>(Json::parse(R"({"pinSalt":"s","pinHash":"h","userId":null,"x":1})"));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_FALSE(saved.value().userId.has_value());
  EXPECT_EQ(record::to_text(saved.value(), record::Style::compact), R"({"pinHash":"h","pinSalt":"s"})");

  PinSettings settings = saved.value();
  settings.lastSyncAt = "2024-05-01 10:00";
  const std::string pretty = record::to_text(settings, record::Style::pretty);
  EXPECT_EQ(pretty,
            "{\n"
            "  \"pinHash\": \"h\",\n"
            "  \"pinSalt\": \"s\",\n"
            "  \"lastSyncAt\": \"2024-05-01 10:00\"\n"
            "}");
  const auto reread = record::from_text<PinSettings>(pretty);
  ASSERT_TRUE(reread.ok()) << reread.error();
  EXPECT_EQ(reread.value(), settings);
}

std::string blob_with_version(const std::string& version) {
  return R"({"ciphertext":"c","iv":"i","auth_tag":"t","salt":"s","version":)" + version + "}";
}

TEST(SyncBlobRecord, Reading) {
  // The version value ends one byte before the closing brace.
  const auto refused = [](const std::string& version, const std::string& error) {
    const std::string text = blob_with_version(version);
    return RecordCase{version.c_str(), text, error, static_cast<int>(text.size()) - 1};
  };
  expect_cases<SyncBlob>({
      {"version u32 max", blob_with_version("4294967295"), ""},
      refused("4294967296", "invalid value: integer `4294967296`, expected u32"),
      refused("-1", "invalid value: integer `-1`, expected u32"),
      refused("1.5", "invalid type: floating point `1.5`, expected u32"),
      refused("1.0", "invalid type: floating point `1.0`, expected u32"),
      refused("null", "invalid type: null, expected u32"),
      {"authTag in camelCase", R"({"ciphertext":"c","iv":"i","authTag":"t","salt":"s","version":1})",
       "missing field `auth_tag`"},
      {"five elements", R"(["c","i","t","s",1])", ""},
      {"four elements", R"(["c","i","t","s"])", "invalid length 4, expected struct SyncBlob with 5 elements"},
      {"a number", "1", "invalid type: integer `1`, expected struct SyncBlob", 1},
  });
}

TEST(SyncBlobRecord, ValueListsMembersByName) {
  const auto blob = record::from_value<SyncBlob>(Json::parse(blob_with_version("1")));
  ASSERT_TRUE(blob.ok()) << blob.error();
  EXPECT_EQ(blob.value().auth_tag, "t");
  EXPECT_EQ(record::to_value(blob.value()).dump(),
            R"({"auth_tag":"t","ciphertext":"c","iv":"i","salt":"s","version":1})");
}

// A usage payload: its three texts, the first `counters` of its nine counters, then `extra`.
std::string usage_payload(int counters, const std::string& extra = "") {
  static const char* const names[] = {"openTabCount", "createdTabCount", "cmdTabCount",
                                      "powershellTabCount", "wslTabCount", "sshTabCount",
                                      "ftpTabCount", "ftpsTabCount", "rdpTabCount"};
  std::string out = R"({"deviceId":"desktop-1","platform":"","locale":"en-US")";
  for (int i = 0; i < counters; ++i) out += ",\"" + std::string(names[i]) + "\":" + std::to_string(i + 1);
  return out + extra + "}";
}

TEST(UsageReportPayloadRecord, Reading) {
  expect_cases<UsageReportPayload>({
      {"all twelve", usage_payload(9), ""},
      {"with an application version", usage_payload(9, R"(,"appVersion":"1.4.0")"), ""},
      {"without rdpTabCount", usage_payload(8, R"(,"appVersion":"1.4.0")"), "missing field `rdpTabCount`"},
      {"without the counters, the first is named", usage_payload(0), "missing field `openTabCount`"},
      {"twelve elements", R"(["d","","en",0,0,0,0,0,0,0,0,0])", ""},
      {"eleven elements", R"(["d","","en",0,0,0,0,0,0,0,0])",
       "invalid length 11, expected struct UsageReportPayload with 12 elements"},
      {"null", "null", "invalid type: null, expected struct UsageReportPayload"},
  });

  const auto payload = record::from_value<UsageReportPayload>(Json::parse(usage_payload(9)));
  ASSERT_TRUE(payload.ok()) << payload.error();
  EXPECT_EQ(payload.value().deviceId, "desktop-1");
  EXPECT_EQ(payload.value().platform, "");
  EXPECT_EQ(payload.value().openTabCount, 1u);
  EXPECT_EQ(payload.value().rdpTabCount, 9u);
}

TEST(UnattendedStateRecord, Reading) {
  expect_cases<UnattendedState>({
      {"all four", R"({"enabled":true,"done":false,"last_error":"","next_attempt_at_ms":18446744073709551615})", ""},
      {"without last_error", R"({"enabled":true,"done":false,"next_attempt_at_ms":0})", "missing field `last_error`"},
      {"null last_error", R"({"enabled":true,"done":false,"last_error":null,"next_attempt_at_ms":0})",
       "invalid type: null, expected a string", 46},
      {"enabled as a word", R"({"enabled":"true","done":false,"last_error":"","next_attempt_at_ms":0})",
       "invalid type: string \"true\", expected a boolean", 17},
      {"four elements", R"([true,true,"",0])", ""},
      {"three elements", R"([true,true,""])", "invalid length 3, expected struct UnattendedState with 4 elements"},
      {"empty object", "{}", "missing field `enabled`"},
  });
}

TEST(UnattendedStateRecord, Writing) {
  EXPECT_EQ(record::to_text(UnattendedState{}, record::Style::compact),
            R"({"enabled":false,"done":false,"last_error":"","next_attempt_at_ms":0})");

  UnattendedState state;
  state.enabled = true;
  state.last_error = "access \"denied\"";
  state.next_attempt_at_ms = 1700000000123;
  const std::string pretty = record::to_text(state, record::Style::pretty);
  EXPECT_EQ(pretty,
            "{\n"
            "  \"enabled\": true,\n"
            "  \"done\": false,\n"
            "  \"last_error\": \"access \\\"denied\\\"\",\n"
            "  \"next_attempt_at_ms\": 1700000000123\n"
            "}");
  EXPECT_EQ(record::from_text<UnattendedState>(pretty).value(), state);
}

TEST(DeviceIdentityRecord, Reading) {
  expect_cases<DeviceIdentity>({
      {"empty object", "{}", ""},
      {"empty array", "[]", ""},
      {"five elements", R"(["f","d","n","r",true])", ""},
      {"six elements", R"(["f","d","n","r",true,1])", "trailing characters", 23,
       "invalid length 6, expected fewer elements in array"},
      {"null name", R"({"name":null})", "invalid type: null, expected a string", 12},
      {"null element", R"([null])", "invalid type: null, expected a string", 5},
      {"optOut as a number", R"({"optOut":0})", "invalid type: integer `0`, expected a boolean", 11},
      {"a string", R"("abc")", "invalid type: string \"abc\", expected struct DeviceIdentity"},
  });

  for (const char* empty : {"{}", "[]", R"({"OptOut":true,"device_id":"x"})"}) {
    const auto identity = record::from_text<DeviceIdentity>(empty);
    ASSERT_TRUE(identity.ok()) << empty;
    EXPECT_EQ(identity.value(), DeviceIdentity{}) << empty;
  }
  const auto identity = record::from_text<DeviceIdentity>(R"(["abc"])");
  ASSERT_TRUE(identity.ok()) << identity.error();
  DeviceIdentity expected;
  expected.fingerprint = "abc";
  EXPECT_EQ(identity.value(), expected);
}

TEST(DeviceIdentityRecord, PrettyWritesEveryMember) {
  DeviceIdentity identity;
  identity.deviceId = "dev-7";
  identity.optOut = true;
  EXPECT_EQ(record::to_text(identity, record::Style::pretty),
            "{\n"
            "  \"fingerprint\": \"\",\n"
            "  \"deviceId\": \"dev-7\",\n"
            "  \"name\": \"\",\n"
            "  \"registeredAt\": \"\",\n"
            "  \"optOut\": true\n"
            "}");
}

TEST(SingleInstanceRecords, Reading) {
  expect_cases<InstanceRecord>({
      {"both members", R"({"pid":4294967295,"started_at_ms":18446744073709551615})", ""},
      {"negative pid", R"({"pid":-1,"started_at_ms":0})", "invalid value: integer `-1`, expected u32", 9},
      {"pid beyond u32", R"({"pid":4294967296,"started_at_ms":0})",
       "invalid value: integer `4294967296`, expected u32", 17},
      {"started_at_ms beyond u64", R"({"pid":1,"started_at_ms":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64", 45},
      {"without started_at_ms", R"({"pid":1})", "missing field `started_at_ms`"},
      {"two elements", "[1,2]", ""},
      {"one element", "[1]", "invalid length 1, expected struct InstanceRecord with 2 elements"},
  });
  expect_cases<WakeRequest>({
      {"both members", R"({"from_pid":12,"at_ms":0})", ""},
      {"pid in place of from_pid", R"({"pid":12,"at_ms":0})", "missing field `from_pid`"},
      {"at_ms as text", R"({"from_pid":12,"at_ms":"0"})", "invalid type: string \"0\", expected u64", 26},
      {"a number", "12", "invalid type: integer `12`, expected struct WakeRequest", 2},
  });
  expect_cases<WakeAck>({
      {"both members", R"({"pid":12,"at_ms":0})", ""},
      {"from_pid in place of pid", R"({"from_pid":12,"at_ms":0})", "missing field `pid`"},
      {"empty array", "[]", "invalid length 0, expected struct WakeAck with 2 elements"},
  });
}

TEST(SingleInstanceRecords, CompactFilesReadBack) {
  WakeRequest request;
  request.from_pid = 4321;
  request.at_ms = 1700000000123;
  EXPECT_EQ(record::to_text(request, record::Style::compact), R"({"from_pid":4321,"at_ms":1700000000123})");
  EXPECT_EQ(record::from_text<WakeRequest>(record::to_text(request, record::Style::compact)).value(), request);

  WakeAck ack;
  ack.pid = 99;
  EXPECT_EQ(record::to_text(ack, record::Style::compact), R"({"pid":99,"at_ms":0})");
  EXPECT_EQ(record::from_text<WakeAck>(record::to_text(ack, record::Style::compact)).value(), ack);

  InstanceRecord instance;
  instance.pid = 4294967295;
  instance.started_at_ms = 18446744073709551615ull;
  EXPECT_EQ(record::to_text(instance, record::Style::compact), R"({"pid":4294967295,"started_at_ms":18446744073709551615})");
  EXPECT_EQ(record::from_text<InstanceRecord>(record::to_text(instance, record::Style::compact)).value(), instance);
}

TEST(DeskRectRecord, Reading) {
  expect_cases<DeskRect>({
      {"negative x and an extra z", R"({"x":-10,"y":0,"w":800,"h":600,"z":1})", ""},
      {"x i32 min", R"({"x":-2147483648,"y":0,"w":1,"h":1})", ""},
      {"x beyond i32", R"({"x":2147483648,"y":0,"w":1,"h":1})", "invalid value: integer `2147483648`, expected i32", 15},
      {"x below i32", R"({"x":-2147483649,"y":0,"w":1,"h":1})", "invalid value: integer `-2147483649`, expected i32",
       16},
      {"capital X", R"({"X":1,"y":0,"w":1,"h":1})", "missing field `x`"},
      {"width in place of w", R"({"x":1,"y":0,"width":1,"h":1})", "missing field `w`"},
      {"w as a fraction", R"({"x":1,"y":0,"w":1.0,"h":1})", "invalid type: floating point `1.0`, expected i32", 20},
      {"four elements", "[-1,-2,3,4]", ""},
      {"three elements", "[1,2,3]", "invalid length 3, expected struct DeskRect with 4 elements"},
      {"five elements", "[1,2,3,4,5]", "trailing characters", 10, "invalid length 5, expected fewer elements in array"},
      {"null", "null", "invalid type: null, expected struct DeskRect"},
      {"a boolean", "true", "invalid type: boolean `true`, expected struct DeskRect"},
  });

  const auto rect = record::from_value<DeskRect>(Json::parse(R"({"x":-10,"y":0,"w":800,"h":600,"z":1})"));
  ASSERT_TRUE(rect.ok()) << rect.error();
  DeskRect expected;
  expected.x = -10;
  expected.w = 800;
  expected.h = 600;
  EXPECT_EQ(rect.value(), expected);
  EXPECT_EQ(record::from_value<DeskRect>(Json::parse("[-2147483648,0,0,0]")).value().x, -2147483647 - 1);
}

}  // namespace
}  // namespace corvix
