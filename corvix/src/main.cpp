// corvix: the desktop program. Without arguments it opens its window;
// `corvix --serve [--port N]` serves the same front end and commands on
// 127.0.0.1 for machines without a display and for browser tests.
#include <cstdio>
#include <string_view>
#include <vector>

#include "app.h"
#include "bridge/assets.h"
#include "bridge/dispatcher.h"
#include "host/desktop_host.h"
#include "host/serve_host.h"
#include "launch_args.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto launch = corvix::parse_launch_args(args);
  if (!launch) {
    std::fprintf(stderr, "corvix: %s\nusage: corvix [--serve [--port N]]\n", launch.error().c_str());
    return 2;
  }
  corvix::App app;
  corvix::bridge::Dispatcher dispatcher(app);
  auto handler = [&dispatcher](corvix::bridge::Call call) { dispatcher.dispatch(std::move(call)); };
  const auto& assets = corvix::bridge::builtin_assets();
  if (launch.value().serve) return corvix::host::run_serve_host(app, handler, assets, launch.value().port);
  return corvix::host::run_desktop_host(app, handler, assets);
}
