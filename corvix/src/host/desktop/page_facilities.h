// The window's own facilities for the page: file dialogs, window controls and
// geometry, extra windows, the clipboard and opening links. The page calls
// them as POST /__host/<operation> with a JSON object; the answer is JSON as
// for commands. Every window operation acts on the calling window unless its
// arguments name another by `label`. Main thread only.
#pragma once

#include <string_view>

#include "bridge/call.h"

namespace corvix::host {

class DesktopHost;

class PageFacilities {
 public:
  explicit PageFacilities(DesktopHost& host) : host_(host) {}

  // `caller` is the label of the window whose page made the call.
  void handle(std::string_view caller, bridge::Call call);

  DesktopHost& host() { return host_; }

 private:
  DesktopHost& host_;
};

}  // namespace corvix::host
