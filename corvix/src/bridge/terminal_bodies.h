// The terminal commands and the capture commands of terminals: session logs,
// recordings and their files, expect rules.
#pragma once

#include "bridge/command.h"

namespace corvix::bridge::bodies {

using Answer = Result<std::string>;

Answer terminal_create(App&, const Args&);
Answer terminal_write(App&, const Args&);
Answer terminal_resize(App&, const Args&);
Answer terminal_destroy(App&, const Args&);

Answer expect_set_rules(App&, const Args&);
Answer expect_clear(App&, const Args&);

Answer session_log_list(App&, const Args&);
Answer session_log_get_settings(App&, const Args&);
Answer session_log_set_settings(App&, const Args&);

Answer session_rec_start(App&, const Args&);
Answer session_rec_stop(App&, const Args&);
Answer session_rec_status(App&, const Args&);
Answer session_rec_elapsed(App&, const Args&);
Answer session_rec_set_paused(App&, const Args&);
Answer session_rec_path(App&, const Args&);
Answer session_rec_get_settings(App&, const Args&);
Answer session_rec_set_settings(App&, const Args&);

Answer session_rec_dir(App&, const Args&);
Answer session_rec_list(App&, const Args&);
Answer session_rec_read(App&, const Args&);
Answer session_rec_delete(App&, const Args&);
Answer reveal_path(App&, const Args&);
Answer open_path(App&, const Args&);

}  // namespace corvix::bridge::bodies
