// Why a desk tab's session ended, as the viewer tells the main process: the
// viewer window's cardinal property kSessionEndProperty holds the number, and
// desk_list reports its key to the pane.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvix::desk {

inline constexpr const char* kSessionEndProperty = "ZembrikDeskSessionEnd";
// Set to 1 on the viewer window once the agent says its picture goes over
// plain TCP (not encrypted); desk_list reports it as `unencrypted`.
inline constexpr const char* kPlainPictureProperty = "ZembrikDeskPlainPicture";
// Set to 1 on the viewer window once the stream has brought picture data (an
// access unit); desk_list reports it as `pictureData`.
inline constexpr const char* kPictureDataProperty = "ZembrikDeskPictureData";
// Set once a session on the viewer window to the Unicode code point of the
// first typed character that the input channel cannot carry; desk_list
// reports it as `unsendableKey`.
inline constexpr const char* kUnsendableKeyProperty = "ZembrikDeskUnsendableKey";
// 1 on the viewer window while the picture stands still because its stream
// stopped (lost, or silent too long), 0 once bytes come again; desk_list
// reports it as `interrupted`.
inline constexpr const char* kPictureInterruptedProperty = "ZembrikDeskPictureInterrupted";

enum class SessionEnd : std::uint32_t {
  none = 0,
  stopped_by_peer = 1,    // the controlled machine's user pressed Stop sharing
  peer_time_limit = 2,    // the controlled side's session time ran out
  peer_host_ended = 3,    // the program hosting the agent ended
  peer_stopped = 4,       // the controlled machine's service ended it
  relay_unreachable = 5,  // the relay could not be reached again
  peer_gone = 6,          // the stream was lost and the controlled side did not come back
  refused = 7,            // the relay refused the room or its ticket
  no_picture = 8,         // the stream stayed silent through every heal
  peer_desktop_gone = 9,  // the controlled machine's desktop (its X server) went away
};

// The key desk_list reports; empty for none or a number it does not know.
constexpr std::string_view session_end_key(std::uint32_t value) {
  switch (static_cast<SessionEnd>(value)) {
    case SessionEnd::stopped_by_peer: return "stoppedByPeer";
    case SessionEnd::peer_time_limit: return "peerTimeLimit";
    case SessionEnd::peer_host_ended: return "peerHostEnded";
    case SessionEnd::peer_stopped: return "peerStopped";
    case SessionEnd::relay_unreachable: return "relayUnreachable";
    case SessionEnd::peer_gone: return "peerGone";
    case SessionEnd::refused: return "refused";
    case SessionEnd::no_picture: return "noPicture";
    case SessionEnd::peer_desktop_gone: return "peerDesktopGone";
    case SessionEnd::none: break;
  }
  return {};
}

}  // namespace corvix::desk
