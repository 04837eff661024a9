// What the capture and pipeline diagnostics share: the desktop's first
// output, the encoder they all open, number texts and the stream file.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "capture/output_source.h"
#include "capture/x11_output_source.h"
#include "encode/open_encoder.h"

namespace quenlo::diagnose {

// Time stamp and duration of one thirtieth of a second, in 100 ns units.
inline constexpr std::int64_t kFrameTicks = 333'333;
inline constexpr std::uint32_t kBitrate = 6'000'000;
// How long one acquisition waits for a new picture, and how many outputs are tried.
inline constexpr std::uint32_t kAcquireMs = 200;
inline constexpr std::uint32_t kMaxOutputs = 8;
// The pixel format a capture hands out, numbered as the B8G8R8A8 format of the
// graphics interfaces is.
inline constexpr std::uint32_t kBgraFormatNumber = 87;

struct DesktopOutput {
  std::unique_ptr<cap::X11OutputSource> source;
  std::unique_ptr<cap::OutputCapture> capture;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A capture of the X display's output of that index.
zembrik::Result<DesktopOutput> open_desktop_output(std::uint32_t output_index = 0);

// The error's fields: Error { kind: "<kind>", message: "<message>" }.
std::string error_debug_form(const zembrik::Error& error);

// The picture of an acquisition with new content; none for anything else.
const cap::CapturedPicture* new_content(const cap::AcquireOutcome& outcome);

// The encoder's report on `out`, its tuning lines in the log.
enc::EncoderPlaces diagnostic_places(std::ostream& out);
// H.264 at this size, 30 frames a second and 6,000,000 bit/s.
enc::EncoderRequest diagnostic_request(std::uint32_t width, std::uint32_t height);

// "硬件" or "软件".
std::string_view kind_text(const enc::VideoEncoder& encoder);

// Where the diagnostics' files go: beside the executable, or the agent's data
// folder where that is not writable.
std::string diagnostic_file(std::string_view name);
// Writes the stream as a private file of that name and prints
// "码流已写出：<name>" or "写码流失败：<error>".
void write_stream_file(std::string_view name, std::span<const std::uint8_t> stream, std::ostream& out);

}  // namespace quenlo::diagnose
