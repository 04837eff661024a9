// The log target of the viewer's decoder.
#pragma once

namespace corvix::viewer {

inline constexpr const char* kDecodeTarget = "corvix_lib::desk_view::decode";

}  // namespace corvix::viewer
