// The viewer lives in a module of its own (SDL is loaded only by a viewer
// process); the program finds its entry by name.
#pragma once

#include "core/desk_view_args.h"

namespace corvix::viewer {

inline constexpr const char* kViewerModule = "corvix-viewer.so";
inline constexpr const char* kViewerEntry = "corvix_viewer_main";

// The viewer from start to end; the process exit code.
using ViewerEntry = int (*)(const ViewerLaunchArgs& args);

}  // namespace corvix::viewer

extern "C" int corvix_viewer_main(const corvix::ViewerLaunchArgs& args);
