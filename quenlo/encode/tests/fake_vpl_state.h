// The controls and records of the fake VPL runtime built for the tests.
#pragma once

#include <cstdint>

struct FakeVplState {
  // Controls.
  int busy_per_picture = 0;        // EncodeFrameAsync answers "busy" this often per picture first
  std::uint32_t needs_bytes = 0;   // answers "buffer too small" while MaxLength is below this
  int held_pictures = 0;           // pictures kept back until more input or the drain
  int create_session_status = 0;   // MFXCreateSession's answer
  // Records.
  int init_calls = 0;
  int reset_calls = 0;
  std::uint16_t last_reset_target_kbps = 0;
  std::uint16_t last_reset_max_kbps = 0;
  std::uint16_t init_target_kbps = 0;
  std::uint16_t init_profile = 0;
  std::uint16_t last_frame_type = 0;
  std::uint16_t last_pitch = 0;
  const std::uint8_t* last_luma = nullptr;
  std::uint64_t last_timestamp = 0;
  std::uint32_t last_max_length = 0;
  int encode_calls = 0;
  int sessions_open = 0;
  int pending = 0;  // pictures held right now
  std::uint32_t produced = 0;
};

extern "C" FakeVplState* fake_vpl_state();
