// scripts/bench.sh viewer-splitter: the stream channel's splitting and
// access-unit assembly against a single memchr pass over the same chunks
// (the least any splitter must do: find every start code), for a 4 MiB IDR
// arriving in 16 KiB chunks and for ten minutes of a 1080p60 stream.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "bench_timing.h"
#include "stream/access_unit_assembler.h"
#include "stream/annexb_splitter.h"

namespace {

using corvix::viewer::stream::AccessUnitAssembler;
using corvix::viewer::stream::AnnexBSplitter;
using corvix::viewer::stream::AssembledUnit;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 16 * 1024;
// Keeps the anchor's count alive.
volatile std::uint64_t sink = 0;
// The parameter sets of a 1920x1080 x264 stream.
const Bytes kSps = {0x67, 0x42, 0xc0, 0x2a, 0xda, 0x01, 0xe0, 0x08, 0x9f, 0x97, 0x01, 0x10,
                    0x00, 0x00, 0x03, 0x00, 0x10, 0x00, 0x00, 0x07, 0x80, 0xf1, 0x83, 0x2a};
const Bytes kPps = {0x68, 0xce, 0x0f, 0xc8};

// A slice of `size` bytes of coded-looking data: first_mb_in_slice 0, then
// uniformly random bytes (as CABAC output is) with emulation prevention, so
// no start code inside.
void append_slice(Bytes& to, std::uint8_t header, std::size_t size, std::uint32_t& seed) {
  to.insert(to.end(), {0, 0, 0, 1, header, 0x88});
  int zeros = 0;
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const std::uint8_t byte = static_cast<std::uint8_t>(seed >> 24);
    if (zeros >= 2 && byte <= 3) {
      to.push_back(3);
      zeros = 0;
    }
    to.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  to.push_back(0x80);
}

void append_unit(Bytes& to, const Bytes& unit) {
  to.insert(to.end(), {0, 0, 0, 1});
  to.insert(to.end(), unit.begin(), unit.end());
}

// One second of 1080p60: an IDR of 250 KB with its parameter sets, then 59
// pictures of 16 KB (about 9 Mbit/s).
Bytes one_second() {
  Bytes stream;
  std::uint32_t seed = 7;
  append_unit(stream, kSps);
  append_unit(stream, kPps);
  append_slice(stream, 0x65, 250 * 1000, seed);
  for (int i = 0; i < 59; ++i) append_slice(stream, 0x41, 16 * 1000, seed);
  return stream;
}

Bytes big_idr() {
  Bytes stream;
  std::uint32_t seed = 11;
  append_unit(stream, kSps);
  append_unit(stream, kPps);
  append_slice(stream, 0x65, 4 * 1024 * 1024, seed);
  append_unit(stream, {0x09, 0xf0});  // the delimiter the agent sends behind each picture
  return stream;
}

struct Outcome {
  double ms = 0;
  std::uint64_t count = 0;  // pictures, or start codes for the anchor
};

// The stream task's state: it lives as long as the stream, so its buffers
// are warm after the first pictures.
struct Task {
  AnnexBSplitter splitter;
  AccessUnitAssembler assembler;
};

// What becomes of each picture: dropped where it is taken (the decoder frees
// it), or its bytes handed back for a later picture, as the stream task does
// with the pictures it drops.
enum class Consumer { drops, hands_back };

// The stream task's work: split, assemble, move each picture out.
Outcome ours(Task& task, const Bytes& stream, int repeats, Consumer consumer) {
  Outcome outcome;
  std::uint64_t bytes_out = 0;
  const auto start = Clock::now();
  for (int r = 0; r < repeats; ++r)
    for (std::size_t at = 0; at < stream.size(); at += kChunk) {
      task.splitter.push(std::span<const std::uint8_t>(stream.data() + at, std::min(kChunk, stream.size() - at)),
                         task.assembler);
      for (auto& event : task.assembler.events())
        if (auto* unit = std::get_if<AssembledUnit>(&event)) {
          ++outcome.count;
          AssembledUnit taken = std::move(*unit);
          bytes_out += taken.bytes.size();
          if (consumer == Consumer::hands_back) task.assembler.recycle(std::move(taken.bytes));
        }
      task.assembler.events().clear();
    }
  outcome.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (bytes_out == 0) std::puts("no pictures");
  return outcome;
}

// One memchr pass: every start code found, across chunk boundaries.
Outcome anchor(const Bytes& stream, int repeats) {
  Outcome outcome;
  std::uint8_t last[2] = {1, 1};
  const auto start = Clock::now();
  for (int r = 0; r < repeats; ++r)
    for (std::size_t at = 0; at < stream.size(); at += kChunk) {
      const std::uint8_t* data = stream.data() + at;
      const std::size_t size = std::min(kChunk, stream.size() - at);
      for (std::size_t from = 0; from < size;) {
        const auto* one = static_cast<const std::uint8_t*>(std::memchr(data + from, 1, size - from));
        if (!one) break;
        const std::size_t i = static_cast<std::size_t>(one - data);
        const std::uint8_t a = i >= 2 ? data[i - 2] : (i == 1 ? last[1] : last[0]);
        const std::uint8_t b = i >= 1 ? data[i - 1] : last[1];
        outcome.count += a == 0 && b == 0;
        from = i + 1;
      }
      last[0] = size >= 2 ? data[size - 2] : last[1];
      last[1] = data[size - 1];
    }
  outcome.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  sink = outcome.count;
  return outcome;
}

double mb_per_s(std::size_t bytes, double ms) { return static_cast<double>(bytes) / 1e6 / (ms / 1e3); }

struct Rounds {
  std::vector<double> ours, anchor;
};

// Five rounds or more, both sides alternating, after one round that warms both up.
Rounds run(const char* what, const Bytes& stream, int repeats, Consumer consumer) {
  Task task;
  ours(task, stream, 1, consumer);
  anchor(stream, 1);
  Rounds rounds;
  std::uint64_t pictures = 0;
  for (int round = 0; round < corvix::bench::kMinRounds; ++round) {
    const Outcome mine = ours(task, stream, repeats, consumer);
    rounds.ours.push_back(mine.ms);
    pictures = mine.count;
    rounds.anchor.push_back(anchor(stream, repeats).ms);
  }
  const double ours_ms = corvix::bench::median_of(rounds.ours), anchor_ms = corvix::bench::median_of(rounds.anchor);
  const std::size_t total = stream.size() * static_cast<std::size_t>(repeats);
  std::printf("%s, pictures %s: %.1f MB, ours %.1f ms (%.0f MB/s, %llu pictures), memchr pass %.1f ms (%.0f MB/s), "
              "ratio %.2f (medians)\n",
              what, consumer == Consumer::drops ? "dropped" : "handed back", static_cast<double>(total) / 1e6, ours_ms,
              mb_per_s(total, ours_ms), static_cast<unsigned long long>(pictures), anchor_ms,
              mb_per_s(total, anchor_ms), ours_ms / anchor_ms);
  return rounds;
}

}  // namespace

int main() {
  // The figure is the viewer's path, where the decoder frees each picture;
  // the pictures handed back are shown beside it.
  const Bytes idr = big_idr();
  const Rounds idr_rounds = run("4 MiB IDR in 16 KiB chunks (x20)", idr, 20, Consumer::drops);
  run("4 MiB IDR in 16 KiB chunks (x20)", idr, 20, Consumer::hands_back);
  const Bytes second = one_second();
  const Rounds long_rounds = run("10 minutes of 1080p60", second, 600, Consumer::drops);
  run("10 minutes of 1080p60", second, 600, Consumer::hands_back);
  // Each round's figure is the sum of the two streams' rounds of that index.
  std::vector<double> ours, anchor;
  for (std::size_t i = 0; i < idr_rounds.ours.size(); ++i) {
    ours.push_back(idr_rounds.ours[i] + long_rounds.ours[i]);
    anchor.push_back(idr_rounds.anchor[i] + long_rounds.anchor[i]);
  }
  corvix::bench::report("viewer-splitter", corvix::bench::figures_of(ours, anchor));
  return 0;
}
