// The service's current announcement, and the usage report of a signed-in user.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/record/codec.h"
#include "core/base.h"
#include "account/records.h"

namespace corvix {

using record::Json;

// Something to show only when "ok" and "enabled" are the value true and the
// trimmed title or content is not empty.
std::optional<AnnouncementResult> read_announcement(const Json& document);

Result<std::optional<AnnouncementResult>> announcement_get(std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The payload's twelve fields and "appVersion".
Json usage_report_body(const UsageReportPayload& payload);

// Posted with the token as bearer and as "X-Zembrik-Sid"; the service's answer.
Result<Json> usage_report(const std::string& token, const UsageReportPayload& payload);

}  // namespace corvix
