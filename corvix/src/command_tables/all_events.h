// Every event the native side sends, in one table with the record its
// payload holds (void: null).
#pragma once

#include <array>
#include <string_view>

#include "account/records.h"
#include "base/record/shape.h"
#include "core/base.h"
#include "core/event_names.h"
#include "core/event_payloads.h"
#include "devices/agent_status.h"
#include "devices/job_payloads.h"

namespace corvix::events {

struct EventInfo {
  std::string_view name;
  const record::Shape& (*payload)();
};

inline constexpr std::array kAllEvents{
    EventInfo{kTerminalOutput, &record::shape_of<TerminalOutputEvent>},
    EventInfo{kTerminalExit, &record::shape_of<TerminalExitEvent>},
    EventInfo{kTerminalState, &record::shape_of<TerminalStateEvent>},
    EventInfo{kSshAuthPrompt, &record::shape_of<SshAuthPromptEvent>},
    EventInfo{kSshForwardProblem, &record::shape_of<SshForwardProblemEvent>},
    EventInfo{kSftpOpProgress, &record::shape_of<OpProgressEvent>},
    EventInfo{kExpectMatch, &record::shape_of<ExpectMatchEvent>},
    EventInfo{kExpectTimeout, &record::shape_of<ExpectTimeoutEvent>},
    EventInfo{kRdpExit, &record::shape_of<RdpExitEvent>},
    EventInfo{kDeskExitFullscreen, &record::shape_of<void>},
    EventInfo{kAppToTray, &record::shape_of<void>},
    EventInfo{kAppFromTray, &record::shape_of<void>},
    EventInfo{kAppRequestExit, &record::shape_of<void>},
    EventInfo{kAppCloseRequest, &record::shape_of<void>},
    EventInfo{kDevicesTunnel, &record::shape_of<TunnelEvent>},
    EventInfo{kDevicesStatus, &record::shape_of<devices::AgentStatus>},
    EventInfo{kAssistRequest, &record::shape_of<devices::AssistRequestEvent>},
};

}  // namespace corvix::events
