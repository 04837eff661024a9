// The names of the events that the native side sends to the front end; what
// each carries is in command_tables/all_events.h.
#pragma once

#include <string_view>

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
// The main window's close button where there is no tray to hide into.
inline constexpr std::string_view kAppCloseRequest = "app:close-request";
inline constexpr std::string_view kDevicesTunnel = "devices:tunnel";
inline constexpr std::string_view kDevicesStatus = "devices:status";
inline constexpr std::string_view kAssistRequest = "assist:request";

}  // namespace corvix::events
