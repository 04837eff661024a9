// The decoder's share of the viewer session's statistics and the reference
// chain mark: atomics shared by the session, the decoder and the window.
#pragma once

#include <atomic>
#include <cstdint>

namespace corvix::viewer {

struct DecodeStats {
  // Pictures taken out of the decoder, counted before they are queued.
  std::atomic<std::uint64_t> frames{0};
  // Successful requests for output.
  std::atomic<std::uint64_t> outs{0};
  // Of them, pictures whose pixels could not be taken (dropped).
  std::atomic<std::uint64_t> noTex{0};
  // Picture size changes the decoder followed inside the stream.
  std::atomic<std::uint64_t> output_type_resets{0};
  // Access units dropped while the reference chain was broken (the session
  // adds its own give-ups).
  std::atomic<std::uint64_t> drop{0};
  // Set when a rebuild for a new picture size failed; never cleared.
  std::atomic<std::uint8_t> swDecode{0};

  // While set, only IDR access units are decoded.
  std::atomic<std::uint8_t> chain_broken{0};
  std::atomic<std::uint64_t> chain_breaks{0};
  std::atomic<std::uint64_t> chain_broken_total_ms{0};
  std::atomic<std::uint64_t> chain_broken_longest_ms{0};
  // Unix time in ms when the current break began; 0 when none.
  std::atomic<std::uint64_t> chain_broken_since_ms{0};
};

// Marks the chain broken when it is not, counting and time-stamping the break.
void log_ref_chain_broken(DecodeStats& stats);
// Clears the mark when it is set and records how long the break lasted.
void log_ref_chain_recovered(DecodeStats& stats);

}  // namespace corvix::viewer
