// Fuzzes the viewer's stream path before the decoder: the Annex B splitter
// feeding the access-unit assembler, over what an agent streams. Whatever the
// bytes, every picture is bounded and written behind start codes, a format is
// one the viewer can show, the waiting parameter sets stay within their
// bounds, and the events do not depend on how the bytes were cut into reads.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>
#include <vector>

#include "stream/access_unit_assembler.h"
#include "stream/annexb_splitter.h"

namespace {

namespace vs = corvix::viewer::stream;

void check(bool condition) {
  if (!condition) std::abort();
}

struct Seen {
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<vs::StreamFormat> formats;
  std::size_t refused = 0;
  bool operator==(const Seen&) const = default;
};

void take(vs::AccessUnitAssembler& assembler, Seen& seen) {
  for (auto& event : assembler.events()) {
    if (auto* unit = std::get_if<vs::AssembledUnit>(&event)) {
      check(unit->bytes.size() >= 5 && unit->bytes.size() <= vs::kMaxPictureBytes);
      check(unit->bytes[0] == 0 && unit->bytes[1] == 0 && unit->bytes[2] == 0 && unit->bytes[3] == 1);
      seen.pictures.push_back(unit->bytes);
      assembler.recycle(std::move(unit->bytes));
    } else if (const auto* format = std::get_if<vs::StreamFormat>(&event)) {
      check(format->width >= 1 && format->width <= vs::kMaxPictureSide);
      check(format->height >= 1 && format->height <= vs::kMaxPictureSide);
      seen.formats.push_back(*format);
    } else {
      check(!std::get<vs::UnsupportedFormat>(event).reason.empty());
      ++seen.refused;
    }
  }
  assembler.events().clear();
  check(assembler.pending_units() <= vs::kMaxPendingUnits + 1);
}

Seen assemble(std::span<const std::uint8_t> stream, std::size_t read_size) {
  vs::AnnexBSplitter splitter;
  vs::AccessUnitAssembler assembler;
  Seen seen;
  for (std::size_t at = 0; at < stream.size(); at += read_size) {
    splitter.push(stream.subspan(at, std::min(read_size, stream.size() - at)), assembler);
    check(splitter.held() <= vs::kMaxPendingNal + 2);
    take(assembler, seen);
  }
  const std::uint8_t end[] = {0, 0, 1};
  splitter.push(end, assembler);
  assembler.close_picture();
  take(assembler, seen);
  return seen;
}

}  // namespace

// The first byte picks the read size.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  check(assemble(stream, 1 + data[0] % 97) == assemble(stream, stream.size() + 1));
  return 0;
}
