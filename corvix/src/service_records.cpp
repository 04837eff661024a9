#include "service_records.h"

namespace corvix {

using record::Style;

Result<PinSettings> pin_settings_from_json_text(std::string_view text) { return record::from_text<PinSettings>(text); }
Result<PinSettings> pin_settings_from_json_value(const Json& value) { return record::from_value<PinSettings>(value); }
std::string pin_settings_to_json(const PinSettings& settings) { return record::to_text(settings, Style::compact); }
std::string pin_settings_to_json_pretty(const PinSettings& settings) { return record::to_text(settings, Style::pretty); }

Result<SyncBlob> sync_blob_from_json_value(const Json& value) { return record::from_value<SyncBlob>(value); }
Json sync_blob_to_value(const SyncBlob& blob) { return record::to_value(blob); }

Result<UsageReportPayload> usage_report_payload_from_json_value(const Json& value) {
  return record::from_value<UsageReportPayload>(value);
}

Result<UnattendedState> unattended_state_from_json_text(std::string_view text) {
  return record::from_text<UnattendedState>(text);
}
std::string unattended_state_to_json(const UnattendedState& state) { return record::to_text(state, Style::compact); }
std::string unattended_state_to_json_pretty(const UnattendedState& state) {
  return record::to_text(state, Style::pretty);
}

Result<DeviceIdentity> device_identity_from_json_text(std::string_view text) {
  return record::from_text<DeviceIdentity>(text);
}
std::string device_identity_to_json_pretty(const DeviceIdentity& identity) {
  return record::to_text(identity, Style::pretty);
}

Result<WakeRequest> wake_request_from_json_text(std::string_view text) { return record::from_text<WakeRequest>(text); }
std::string wake_request_to_json(const WakeRequest& request) { return record::to_text(request, Style::compact); }
Result<WakeAck> wake_ack_from_json_text(std::string_view text) { return record::from_text<WakeAck>(text); }
std::string wake_ack_to_json(const WakeAck& ack) { return record::to_text(ack, Style::compact); }
Result<InstanceRecord> instance_record_from_json_text(std::string_view text) {
  return record::from_text<InstanceRecord>(text);
}
std::string instance_record_to_json(const InstanceRecord& instance) { return record::to_text(instance, Style::compact); }

Result<DeskRect> desk_rect_from_json_value(const Json& value) { return record::from_value<DeskRect>(value); }

}  // namespace corvix
