#include "diagnose/diagnostic_support.h"

#include <cstdio>
#include <variant>

#include "platform/files.h"
#include "support/agent_dir.h"
#include "support/log_line.h"

namespace quenlo::diagnose {

namespace {

std::string in_quotes(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string error_debug_form(const zembrik::Error& error) {
  return "Error { kind: " + in_quotes(zembrik::error_kind_name(error.kind)) + ", message: " + in_quotes(error.message) +
         " }";
}

zembrik::Result<DesktopOutput> open_desktop_output(std::uint32_t output_index) {
  auto source = cap::X11OutputSource::from_environment();
  if (!source) return source.failure();
  DesktopOutput desktop;
  desktop.source = std::move(source.value());
  auto capture = desktop.source->open_output(output_index);
  if (!capture) return capture.failure();
  desktop.capture = std::move(capture.value());
  desktop.width = desktop.capture->mode().width;
  desktop.height = desktop.capture->mode().height;
  return desktop;
}

const cap::CapturedPicture* new_content(const cap::AcquireOutcome& outcome) {
  const auto* picture = std::get_if<cap::CapturedPicture>(&outcome);
  return picture && !picture->empty && picture->present_time != 0 ? picture : nullptr;
}

enc::EncoderPlaces diagnostic_places(std::ostream& out) {
  return enc::EncoderPlaces{out, [](std::string_view line) { support::log_line(line); }};
}

enc::EncoderRequest diagnostic_request(std::uint32_t width, std::uint32_t height) {
  enc::EncoderRequest request;
  request.width = width;
  request.height = height;
  request.fps = 30;
  request.bitrate = kBitrate;
  return request;
}

std::string_view kind_text(const enc::VideoEncoder& encoder) { return encoder.is_hardware() ? "硬件" : "软件"; }

std::string diagnostic_file(std::string_view name) { return (support::agent_dir() / std::string(name)).string(); }

void write_stream_file(std::string_view name, std::span<const std::uint8_t> stream, std::ostream& out) {
  const std::string bytes(reinterpret_cast<const char*>(stream.data()), stream.size());
  if (const auto written = platform::write_file_atomic(diagnostic_file(name), bytes); !written) {
    out << "写码流失败：" << written.error() << '\n';
    return;
  }
  out << "码流已写出：" << name << '\n';
}

}  // namespace quenlo::diagnose
