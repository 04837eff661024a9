// The events that the native side sends to the front end: each name, and in
// one table with the record its payload holds (void: null; Json: no fixed
// shape).
#pragma once

#include <array>
#include <string_view>

#include "base/record/shape.h"
#include "core/base.h"
#include "core/event_payloads.h"

namespace corvix::events {

inline constexpr std::string_view kTerminalOutput = "terminal:output";
inline constexpr std::string_view kTerminalExit = "terminal:exit";
inline constexpr std::string_view kTerminalState = "terminal:state";
inline constexpr std::string_view kSshAuthPrompt = "ssh:auth-prompt";
inline constexpr std::string_view kSshForwardProblem = "ssh:forward-problem";
inline constexpr std::string_view kSftpOpProgress = "sftp:op-progress";
inline constexpr std::string_view kExpectMatch = "expect:match";
inline constexpr std::string_view kExpectTimeout = "expect:timeout";
inline constexpr std::string_view kRdpExit = "rdp:exit";
inline constexpr std::string_view kDeskExitFullscreen = "desk:exit-fullscreen";
inline constexpr std::string_view kAppToTray = "app:to-tray";
inline constexpr std::string_view kAppFromTray = "app:from-tray";
inline constexpr std::string_view kAppRequestExit = "app:request-exit";
inline constexpr std::string_view kDevicesTunnel = "devices:tunnel";
inline constexpr std::string_view kDevicesStatus = "devices:status";
inline constexpr std::string_view kAssistRequest = "assist:request";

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
    EventInfo{kDeskExitFullscreen, &record::shape_of<record::Json>},
    EventInfo{kAppToTray, &record::shape_of<void>},
    EventInfo{kAppFromTray, &record::shape_of<void>},
    EventInfo{kAppRequestExit, &record::shape_of<void>},
    EventInfo{kDevicesTunnel, &record::shape_of<record::Json>},
    EventInfo{kDevicesStatus, &record::shape_of<record::Json>},
    EventInfo{kAssistRequest, &record::shape_of<record::Json>},
};

}  // namespace corvix::events
