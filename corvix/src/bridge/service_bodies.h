// The bodies of the local-file, configuration, wallpaper, service (update,
// announcement, usage report) and start-at-logon commands.
#pragma once

#include "bridge/command.h"

namespace corvix::bridge::bodies {

Result<std::string> local_list(App&, const Args&);
Result<std::string> local_stat(App&, const Args&);
Result<std::string> local_mkdir(App&, const Args&);
Result<std::string> local_remove(App&, const Args&);
Result<std::string> local_drives(App&, const Args&);
Result<std::string> local_desktop_path(App&, const Args&);
Result<std::string> read_text_file(App&, const Args&);
Result<std::string> local_open_file(App&, const Args&);

Result<std::string> config_export(App&, const Args&);
Result<std::string> config_import(App&, const Args&);
Result<std::string> diagnostic_export(App&, const Args&);
Result<std::string> ssh_config_hosts(App&, const Args&);

Result<std::string> wallpaper_read_image(App&, const Args&);

Result<std::string> update_check(App&, const Args&);
Result<std::string> update_install(App&, const Args&);
Result<std::string> announcement_get(App&, const Args&);
Result<std::string> usage_report(App&, const Args&);

Result<std::string> autolaunch_set(App&, const Args&);

}  // namespace corvix::bridge::bodies
