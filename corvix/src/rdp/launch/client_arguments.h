// The outside RDP client's argument list and what goes on its standard input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base.h"

namespace corvix::rdp {

// FreeRDP 2 (Debian's xfreerdp) takes its options on the command line and the
// credentials from standard input; FreeRDP 3 takes every argument there.
enum class ClientFlavour { freerdp2, freerdp3 };

struct LaunchSettings {
  std::string tabId;
  std::string host;
  std::uint16_t port = 0;  // 0: 3389
  std::string user;
  std::string password;
  std::string domain;
  std::string resolution;
  std::string driveRedirect;
  std::int32_t w = 0;  // the pane, in physical pixels
  std::int32_t h = 0;
  bool dynamicResolution = false;
  bool trace = false;
  std::string clipDirection = "all";
  std::string clipFiles = "all";
  std::optional<std::string> downloadsFolder;
  // The main window: FreeRDP 2 creates its window inside it, so no window
  // manager ever takes it as a top-level window of its own.
  std::uint32_t parentWindow = 0;
};

struct DesktopSize {
  std::int32_t w;
  std::int32_t h;
  bool operator==(const DesktopSize&) const = default;
};

// "host:port", an IPv6 literal in brackets; fails with "RDP host is empty".
Result<std::string> rdp_target(const std::string& host, std::uint16_t port);
DesktopSize desktop_size(const std::string& resolution, std::int32_t w, std::int32_t h);
// The variable's value trimmed and lower-cased when it is a known word, else "all".
std::string clipboard_word(const char* value);

struct ClientInvocation {
  std::vector<std::string> argv;  // never holds the password
  std::string input;              // written to the client's standard input, then closed
};

Result<ClientInvocation> client_invocation(const LaunchSettings& settings, ClientFlavour flavour);

// The window title prefix the client is started with.
std::string window_title(const std::string& tab_id);

}  // namespace corvix::rdp
