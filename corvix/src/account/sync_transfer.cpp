#include "account/sync_transfer.h"

#include <chrono>

namespace corvix::account {

namespace {

constexpr std::chrono::seconds kPullTimeout{15};

}  // namespace

std::string sync_endpoint() { return http::service_base_url() + "/api/sync.php"; }

http::HeaderList sync_headers(std::string_view token, const std::optional<std::string>& device_id) {
  http::HeaderList headers = {{"X-Zembrik-Sid", std::string(token)}};
  if (device_id && !device_id->empty()) headers.emplace_back("X-Device-Id", *device_id);
  return headers;
}

Result<Json> sync_pull(const std::string& token, const std::optional<std::string>& device_id) {
  return http::http_get_json(sync_endpoint() + "?action=pull", token, sync_headers(token, device_id), kPullTimeout);
}

Result<Json> sync_push(const std::string& token, const SyncBlob& blob, const std::optional<std::string>& device_id) {
  // The record writer cannot fail on texts and a number.
  return http::http_post_json_text(sync_endpoint() + "?action=push", token, sync_headers(token, device_id),
                                   record::to_text(blob, record::Style::compact));
}

}  // namespace corvix::account
