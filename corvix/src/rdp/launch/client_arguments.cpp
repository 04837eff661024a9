#include "rdp/launch/client_arguments.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace corvix::rdp {

namespace {

constexpr std::uint16_t kDefaultPort = 3389;
constexpr std::int32_t kMaxSide = 4096;
constexpr std::int32_t kMinSide = 200;

std::string trimmed(std::string_view text) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string without_line_breaks(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

std::string clean(const std::string& value) { return trimmed(without_line_breaks(value)); }

// Tracing raises only the named tags (the default level stays for the rest);
// every clipboard tag stays at errors, so clipboard contents never reach the
// log. FreeRDP 2's X11 client logs its clipboard under its own tag, which is
// therefore not raised.
std::string trace_filters(ClientFlavour flavour) {
  const std::string raised = flavour == ClientFlavour::freerdp2
                                 ? "com.freerdp.core.connection:TRACE,com.freerdp.core.nego:TRACE,"
                                 : "com.freerdp.client.SDL:TRACE,com.freerdp.client.sdl:TRACE,";
  return "/log-filters:" + raised +
         "com.freerdp.channels.disp.client:TRACE,com.freerdp.client.sdl.cliprdr:ERROR,"
         "com.freerdp.client.x11.cliprdr:ERROR,com.freerdp.channels.cliprdr.client:ERROR,"
         "com.freerdp.channels.cliprdr.common:ERROR,com.freerdp.utils.cliprdr:ERROR,com.winpr.clipboard:ERROR,"
         "com.winpr.clipboard.posix:ERROR";
}

}  // namespace

Result<std::string> rdp_target(const std::string& host, std::uint16_t port) {
  std::string name = clean(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = trimmed(name.substr(1, name.size() - 2));
  if (name.empty()) return Error{"RDP host is empty"};
  if (name.find(':') != std::string::npos) name = "[" + name + "]";
  return name + ":" + std::to_string(port == 0 ? kDefaultPort : port);
}

DesktopSize desktop_size(const std::string& resolution, std::int32_t w, std::int32_t h) {
  for (const auto& [text, size] : {std::pair{"1280x720", DesktopSize{1280, 720}}, {"1920x1080", {1920, 1080}},
                                   {"2560x1440", {2560, 1440}}, {"3840x2160", {3840, 2160}}})
    if (resolution == text) return size;
  std::int64_t width = w < 65 ? 64 : w;
  std::int64_t height = h < 65 ? 64 : h;
  if (width > kMaxSide) {
    height = std::max<std::int64_t>(height * kMaxSide / width, kMinSide);
    width = kMaxSide;
  }
  if (height > kMaxSide) {
    width = std::max<std::int64_t>(width * kMaxSide / height, kMinSide);
    height = kMaxSide;
  }
  return {static_cast<std::int32_t>(std::max<std::int64_t>(width, kMinSide)),
          static_cast<std::int32_t>(std::max<std::int64_t>(height, kMinSide))};
}

std::string clipboard_word(const char* value) {
  if (!value) return "all";
  std::string word = trimmed(value);
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* known : {"all", "remote", "local", "off"})
    if (word == known) return word;
  return "all";
}

std::string window_title(const std::string& tab_id) { return "ZembrikShell-RDP-" + without_line_breaks(tab_id); }

Result<ClientInvocation> client_invocation(const LaunchSettings& s, ClientFlavour flavour) {
  const auto target = rdp_target(s.host, s.port);
  if (!target) return target.failure();
  const bool v2 = flavour == ClientFlavour::freerdp2;
  const std::string user = clean(s.user);
  const std::string domain = clean(s.domain);
  const std::string password = without_line_breaks(s.password);

  std::vector<std::string> args{"/v:" + target.value()};
  if (!user.empty()) args.push_back("/u:" + user);
  if (!v2 && !password.empty()) args.push_back("/p:" + password);
  if (!domain.empty()) args.push_back("/d:" + domain);
  args.push_back("/cert:tofu");
  args.push_back(s.dynamicResolution ? "/dynamic-resolution" : "/smart-sizing");
  if (s.trace) args.push_back(trace_filters(flavour));
  args.push_back("-decorations");
  const DesktopSize size = desktop_size(s.resolution, s.w, s.h);
  args.push_back("/w:" + std::to_string(size.w));
  args.push_back("/h:" + std::to_string(size.h));
  args.push_back("/bpp:32");
  args.push_back("/t:" + window_title(s.tabId));
  if (v2 && s.parentWindow != 0) args.push_back("/parent-window:" + std::to_string(s.parentWindow));
  args.push_back("/gfx");
  args.push_back("/network:auto");
  args.push_back("+async-channels");
  if (v2) {
    for (const char* cache : {"+bitmap-cache", "+glyph-cache", "+offscreen-cache", "/codec-cache:rfx"})
      args.emplace_back(cache);
  } else {
    args.emplace_back("/cache:bitmap,codec:rfx,glyph,offscreen");
  }
  args.push_back("+window-drag");
  args.push_back("+menu-anims");
  // FreeRDP 2 knows no clipboard directions: the clipboard is on or off.
  if (v2)
    args.emplace_back(s.clipDirection == "off" ? "-clipboard" : "+clipboard");
  else
    args.push_back("/clipboard:direction-to:" + s.clipDirection + ",files-to:" + s.clipFiles);
  if (s.driveRedirect == "all")
    args.emplace_back("+drives");
  else if (s.driveRedirect != "off" && s.downloadsFolder)
    args.push_back("/drive:ZembrikShell," + without_line_breaks(*s.downloadsFolder));

  ClientInvocation out;
  if (v2) {
    // With /from-stdin FreeRDP 2 asks, when the server wants credentials, for
    // what the command line lacks: with a user name only for the password;
    // without one for the user name, the domain unless /d: gave it, then the
    // password.
    args.emplace_back("/from-stdin");
    out.argv = std::move(args);
    if (user.empty()) out.input += domain.empty() ? "\n\n" : "\n";
    out.input += password + "\n";
  } else {
    out.argv = {"/args-from:stdin"};
    for (const auto& arg : args) out.input += arg + "\n";
  }
  return out;
}

}  // namespace corvix::rdp
