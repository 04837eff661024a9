#include "account/announcements.h"

#include "account/service_api.h"
#include "base/unicode_text.h"
#include "core/base.h"
#include "account/update.h"

namespace corvix {

namespace {

constexpr http::DocumentMessages kAnnouncementMessages{
    "Failed to request announcement endpoint: ",
    "Failed to read announcement response: ",
    "Announcement endpoint returned an error status: HTTP ",
    "Failed to parse announcement response: ",
};

std::string text_member(const Json& document, const char* key) {
  const auto found = document.find(key);
  return found != document.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool is_true(const Json& document, const char* key) {
  const auto found = document.find(key);
  return found != document.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

std::optional<AnnouncementResult> read_announcement(const Json& document) {
  if (!document.is_object() || !is_true(document, "ok") || !is_true(document, "enabled")) return std::nullopt;
  AnnouncementResult result;
  result.enabled = true;
  result.title = std::string(trim_white_space(text_member(document, "title")));
  result.content = std::string(trim_white_space(text_member(document, "content")));
  if (result.title.empty() && result.content.empty()) return std::nullopt;
  result.updatedAt = text_member(document, "updated_at");
  return result;
}

Result<std::optional<AnnouncementResult>> announcement_get(std::chrono::milliseconds timeout) {
  auto document = http::fetch_service_document(http::service_base_url() + "/api/announcement.php", timeout, kAnnouncementMessages);
  if (!document) return document.failure();
  return read_announcement(document.value());
}

Json usage_report_body(const UsageReportPayload& payload) {
  Json body = record::to_value(payload);
  body["appVersion"] = update::kProgramVersion;
  return body;
}

Result<Json> usage_report(const std::string& token, const UsageReportPayload& payload) {
  return http::http_post_json(http::service_base_url() + "/api/account/usage_report.php", token, {{"X-Zembrik-Sid", token}},
                              usage_report_body(payload));
}

}  // namespace corvix
