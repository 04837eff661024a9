#include "bridge/service_bodies.h"

#include "account/announcements.h"
#include "state/app_state.h"
#include "system/autostart.h"
#include "system/config_transfer.h"
#include "system/local_files.h"
#include "ssh/config/ssh_config.h"
#include "account/update.h"
#include "system/wallpaper.h"

namespace corvix::bridge::bodies {

namespace {

using Outcome = Result<std::string>;

std::string json_string(const std::string& text) { return record::to_text(text, record::Style::compact); }

Outcome null_or_error(const Status& status) {
  if (!status) return Error{status.error()};
  return std::string("null");
}

template <class T, class Write>
Outcome written(const Result<T>& result, Write write) {
  if (!result) return Error{result.error()};
  return write(result.value());
}

const std::string& text_arg(const Args& args, std::size_t index) { return args.get<std::string>(index); }

}  // namespace

Outcome local_list(App&, const Args& args) { return written(corvix::local_list(text_arg(args, 0)), local_entries_to_json); }
Outcome local_stat(App&, const Args& args) { return written(corvix::local_stat(text_arg(args, 0)), path_stat_to_json); }
Outcome local_mkdir(App&, const Args& args) { return null_or_error(corvix::local_mkdir(text_arg(args, 0))); }
Outcome local_remove(App&, const Args& args) { return null_or_error(corvix::local_remove(text_arg(args, 0), args.get<bool>(1))); }
Outcome local_drives(App&, const Args&) { return written(corvix::local_drives(), drive_infos_to_json); }
Outcome local_desktop_path(App&, const Args&) { return written(corvix::local_desktop_path(), json_string); }
Outcome read_text_file(App&, const Args& args) { return written(corvix::read_text_file(text_arg(args, 0)), json_string); }
Outcome local_open_file(App&, const Args& args) {
  return null_or_error(corvix::local_open_file(text_arg(args, 0), args.get_optional<std::string>(1)));
}

Outcome config_export(App&, const Args& args) { return null_or_error(corvix::config_export(text_arg(args, 0), args.get<AppState>(1))); }
Outcome config_import(App&, const Args& args) { return written(corvix::config_import(text_arg(args, 0)), app_state_to_json); }
Outcome diagnostic_export(App&, const Args& args) {
  return null_or_error(corvix::diagnostic_export(text_arg(args, 0), args.get<Json>(1)));
}
Outcome ssh_config_hosts(App&, const Args&) { return written(corvix::ssh_config_hosts(), ssh_config_hosts_to_json); }

Outcome wallpaper_read_image(App&, const Args& args) { return written(read_wallpaper(text_arg(args, 0)), json_string); }

Outcome update_check(App&, const Args&) {
  return written(update::update_check(), [](const update::UpdateCheckResult& result) {
    return record::to_text(result, record::Style::compact);
  });
}

// The page's digest (argument 1) is not trusted: the manifest fetched again
// natively gives it.
Outcome update_install(App&, const Args& args) { return null_or_error(update::update_install(text_arg(args, 0))); }

Outcome announcement_get(App&, const Args&) {
  return written(corvix::announcement_get(), [](const std::optional<AnnouncementResult>& announcement) {
    return announcement ? announcement_result_to_json(*announcement) : std::string("null");
  });
}

Outcome usage_report(App&, const Args& args) {
  return written(corvix::usage_report(text_arg(args, 0), args.get<UsageReportPayload>(1)), [](const Json& answer) { return answer.dump(); });
}

Outcome autolaunch_set(App&, const Args& args) { return written(set_autostart(args.get<bool>(0)), json_string); }

}  // namespace corvix::bridge::bodies
