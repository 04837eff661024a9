// What a role puts around and into its push session besides the loop itself:
// the being-controlled notice and the session's hooks (display follow,
// capture output choice, report). Each part may be absent.
#pragma once

#include <atomic>
#include <functional>

#include "push/push_session.h"

namespace quenlo::roles {

// Shows the being-controlled notice; calling what it returns closes it. The
// notice's Stop sharing sets the session's `stopped` and `stopped_by_user`,
// which `start` receives. Empty: the session runs without a notice.
using NoticeStarter =
    std::function<std::function<void()>(std::atomic<bool>& stopped, std::atomic<bool>& stopped_by_user)>;

struct SessionParts {
  NoticeStarter notice;
  push::SessionHooks hooks;
};

}  // namespace quenlo::roles
