#include "present/test_stream.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>
#include <vector>

#include "desk_protocol/annexb.h"
#include "media/h264_sps.h"

namespace corvix::viewer {
namespace {

constexpr std::uint8_t kSliceLast = 5;  // types 1..5 are the slices of a picture
constexpr std::uint8_t kIdrSlice = 5;
constexpr std::uint8_t kSei = 6;
constexpr std::uint8_t kSequenceParameterSet = 7;
constexpr std::uint8_t kDelimiter = 9;
constexpr auto kFramePeriod = std::chrono::microseconds(16'667);

void feed(DecoderCommandSender& commands, const std::vector<std::uint8_t>& stream) {
  auto due = std::chrono::steady_clock::now();
  for (auto& command : stream_commands(stream)) {
    if (std::holds_alternative<AccessUnit>(command)) {
      std::this_thread::sleep_until(due);
      due += kFramePeriod;
    }
    if (!commands.send(std::move(command))) return;
  }
}

}  // namespace

std::vector<DecoderCommand> stream_commands(const std::vector<std::uint8_t>& stream) {
  std::vector<DecoderCommand> commands;
  AccessUnit unit;
  bool has_slice = false;
  Resize size;
  const auto finish = [&] {
    if (has_slice) commands.emplace_back(std::move(unit));
    unit = AccessUnit{};
    has_slice = false;
  };
  for (const auto& nal : desk_protocol::split_nal_units(stream, desk_protocol::VideoCodec::h264)) {
    const bool slice = nal.type >= 1 && nal.type <= kSliceLast;
    // A picture's first slice (first_mb_in_slice 0: the header's first bit
    // set) or a parameter set, SEI or delimiter after slices starts the next unit.
    const bool first_slice = slice && nal.bytes.size() > 1 && (nal.bytes[1] & 0x80) != 0;
    if (has_slice && (first_slice || (nal.type >= kSei && nal.type <= kDelimiter))) finish();
    if (nal.type == kSequenceParameterSet)
      if (const auto announced = zembrik::media::read_sps_picture_size(nal.bytes);
          announced && (announced->width != size.width || announced->height != size.height)) {
        size = {static_cast<std::uint32_t>(announced->width), static_cast<std::uint32_t>(announced->height)};
        commands.emplace_back(size);
      }
    unit.data.insert(unit.data.end(), {0, 0, 0, 1});
    unit.data.insert(unit.data.end(), nal.bytes.begin(), nal.bytes.end());
    unit.is_idr = unit.is_idr || nal.type == kIdrSlice;
    has_slice = has_slice || slice;
  }
  finish();
  return commands;
}

zembrik::Status start_test_stream(DecoderCommandSender commands, const std::filesystem::path& file) {
  std::error_code error;
  const auto length = std::filesystem::file_size(file, error);
  if (error) return zembrik::Error{file.string() + ": " + error.message(), zembrik::ErrorKind::not_found};
  if (length > kLargestTestStream) return zembrik::Error{file.string() + ": larger than the test stream limit"};
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> stream(static_cast<std::size_t>(length));
  if (!in.read(reinterpret_cast<char*>(stream.data()), static_cast<std::streamsize>(stream.size())))
    return zembrik::Error{file.string() + ": cannot be read", zembrik::ErrorKind::own_side};
  std::thread([commands = std::move(commands), stream = std::move(stream)]() mutable { feed(commands, stream); })
      .detach();
  return {};
}

}  // namespace corvix::viewer
