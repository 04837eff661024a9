// The far end of a file channel for tests: a loopback listener that the
// agent's channel connects to, reading its first line and then speaking the
// viewer's half of the file protocol, with the faults a relay may cause
// applied to whole frames: chunks lost, repeated, swapped; acknowledgements
// lost; a chunk first sent a byte short or a byte long.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desk_protocol/channel_frame.h"
#include "desk_protocol/file_frames.h"
#include "platform/unique_fd.h"

namespace quenlo::files::testing {

struct Faults {
  int drop_every = 0;       // every n-th chunk frame is lost (its first sending only)
  int duplicate_every = 0;  // every n-th chunk frame arrives twice
  bool swap_pairs = false;  // chunk frames arrive in swapped pairs
  int drop_ack_every = 0;   // every n-th acknowledgement the viewer sends is lost
  bool wrong_lengths = false;  // an upload's chunks go out first a byte short, then a byte long
};

using Deadline = std::chrono::steady_clock::time_point;
inline constexpr std::string_view kNoReceive = "本机当前没有接收任务，别再发数据片了";
inline Deadline in_seconds(int s) { return std::chrono::steady_clock::now() + std::chrono::seconds(s); }

class ViewerPeer {
 public:
  // Joins the relay on 127.0.0.1:`port` as the viewer of `room`'s file channel.
  static ViewerPeer through_relay(std::uint16_t port, const std::string& room) {
    ViewerPeer peer(port);
    peer.send_raw("DESK/1 " + room + " client file\n");
    return peer;
  }
  // Sends the relay one control line; true when it answered "+OK".
  static bool relay_control(std::uint16_t port, const std::string& line) {
    ViewerPeer peer(port);
    peer.send_raw(line + "\n");
    std::string answer;
    char c = 0;
    while (answer.size() < 256 && wait_readable(peer.connection_.get(), in_seconds(10)) &&
           ::recv(peer.connection_.get(), &c, 1, 0) == 1 && c != '\n')
      answer += c;
    return answer == "+OK";
  }

  ViewerPeer() {
    listener_ = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_.get(), 4);
    socklen_t length = sizeof address;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ViewerPeer(ViewerPeer&&) = default;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // The agent's connection and its first line.
  std::optional<std::string> accept(Deadline deadline) {
    if (!wait_readable(listener_.get(), deadline)) return std::nullopt;
    connection_ = platform::UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::string line;
    char c = 0;
    while (line.size() < 512 && wait_readable(connection_.get(), deadline) && ::recv(connection_.get(), &c, 1, 0) == 1) {
      line += c;
      if (c == '\n') return line;
    }
    return std::nullopt;
  }

  void send_raw(std::string_view bytes) { ::send(connection_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void send_frame(desk_protocol::FileFrameType type, std::string_view payload) {
    auto frame = desk_protocol::encode_channel_frame(
        static_cast<std::uint8_t>(type), std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
    send_raw(std::string_view(reinterpret_cast<const char*>(frame.value().data()), frame.value().size()));
  }

  struct Frame {
    desk_protocol::FileFrameType type;
    std::string payload;
  };
  // The next frame, or none at the deadline or when the agent closed.
  std::optional<Frame> next_frame(Deadline deadline) {
    for (;;) {
      auto taken = buffer_.take();
      if (auto* frame = std::get_if<desk_protocol::ChannelFrame>(&taken))
        return Frame{static_cast<desk_protocol::FileFrameType>(frame->type), std::string(frame->payload.begin(), frame->payload.end())};
      if (!wait_readable(connection_.get(), deadline)) return std::nullopt;
      std::uint8_t bytes[65536];
      const ssize_t n = ::recv(connection_.get(), bytes, sizeof bytes, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(std::span(bytes, static_cast<std::size_t>(n)));
    }
  }
  // Whether the agent closed its end before the deadline.
  bool closed_by_agent(Deadline deadline) {
    while (wait_readable(connection_.get(), deadline)) {
      char bytes[4096];
      const ssize_t n = ::recv(connection_.get(), bytes, sizeof bytes, 0);
      if (n <= 0) return true;
    }
    return false;
  }

  // A GET of `path`: the file's bytes, or none when the agent refused or stalled.
  std::optional<std::string> download(const std::string& path, const Faults& faults, Deadline deadline) {
    send_frame(desk_protocol::FileFrameType::request, "GET\t" + path);
    std::optional<std::uint64_t> size;
    std::string data;
    std::vector<bool> have;
    std::uint64_t base = 0;
    int chunk_frames = 0;
    int acks = 0;
    std::optional<Frame> held;
    std::set<std::uint64_t> dropped;
    auto acknowledge = [&] {
      std::uint32_t bitmap = 0;
      for (std::uint64_t j = 0; j < desk_protocol::kAckBits; ++j)
        if (base + j < have.size() && have[base + j]) bitmap |= 1U << j;
      if (faults.drop_ack_every && ++acks % faults.drop_ack_every == 0) return;
      send_frame(desk_protocol::FileFrameType::ack, desk_protocol::ack_payload(static_cast<std::uint32_t>(base), bitmap));
    };
    auto take_chunk = [&](const Frame& f) {
      const std::uint64_t index = desk_protocol::get_u32(f.payload);
      if (index >= have.size()) return;
      if (!have[index]) {
        data.replace(index * desk_protocol::kChunkSize, f.payload.size() - 4, f.payload, 4);
        have[index] = true;
      }
      while (base < have.size() && have[base]) ++base;
      acknowledge();
    };
    while (std::chrono::steady_clock::now() < deadline) {
      auto frame = next_frame(deadline);
      if (!frame) return std::nullopt;
      // A repeated chunk of an earlier upload that came after its end is
      // answered with this; it says nothing about the GET.
      if (frame->type == desk_protocol::FileFrameType::error && frame->payload != kNoReceive) return std::nullopt;
      // A late repeat of an earlier file's Meta names that file.
      const auto meta = desk_protocol::parse_meta(frame->payload);
      if (frame->type == desk_protocol::FileFrameType::meta && !size && meta.fields &&
          meta.fields->name == path.substr(path.rfind('/') + 1)) {
        size = meta.fields->size;
        data.assign(*size, '\0');
        have.assign(desk_protocol::chunk_count(*size), false);
        id_ = static_cast<std::uint32_t>(std::stoul(frame->payload.substr(5)));
      } else if (frame->type == desk_protocol::FileFrameType::chunk && size) {
        const std::uint64_t index = desk_protocol::get_u32(frame->payload);
        ++chunk_frames;
        if (faults.drop_every && chunk_frames % faults.drop_every == 0 && dropped.insert(index).second) continue;
        if (faults.swap_pairs && !held) {
          held = std::move(frame);
          continue;
        }
        take_chunk(*frame);
        if (held) take_chunk(*std::exchange(held, std::nullopt));
        if (faults.duplicate_every && chunk_frames % faults.duplicate_every == 0) take_chunk(*frame);
      }
      if (held && size) take_chunk(*std::exchange(held, std::nullopt));  // the last one of a pair
      if (size && base == have.size()) {
        send_frame(desk_protocol::FileFrameType::done, desk_protocol::done_payload(id_));
        return data;
      }
    }
    return std::nullopt;
  }

  // A PUT of `data` as `name` into `folder`: true once the agent answered Done.
  bool upload(const std::string& folder, const std::string& name, const std::string& data, const Faults& faults,
              Deadline deadline) {
    send_frame(desk_protocol::FileFrameType::request, "PUT\t" + folder + "\t" + name + "\t" + std::to_string(data.size()));
    const std::uint64_t chunks = desk_protocol::chunk_count(data.size());
    std::vector<bool> acked(chunks, false);
    std::map<std::uint64_t, int> sendings;
    std::uint64_t base = 0;
    std::uint64_t next = 0;
    int chunk_frames = 0;
    std::optional<std::string> held;
    auto send_chunk = [&](std::uint64_t index) {
      const int sending = sendings[index]++;
      std::string bytes = data.substr(index * desk_protocol::kChunkSize, desk_protocol::chunk_length(data.size(), index));
      if (faults.wrong_lengths && sending == 0) bytes.pop_back();
      if (faults.wrong_lengths && sending == 1) bytes.push_back('!');
      ++chunk_frames;
      if (faults.drop_every && chunk_frames % faults.drop_every == 0) return;
      std::string payload = desk_protocol::chunk_payload(static_cast<std::uint32_t>(index), bytes);
      if (faults.swap_pairs && !held) {
        held = std::move(payload);
        return;
      }
      send_frame(desk_protocol::FileFrameType::chunk, payload);
      if (held) send_frame(desk_protocol::FileFrameType::chunk, *std::exchange(held, std::nullopt));
      if (faults.duplicate_every && chunk_frames % faults.duplicate_every == 0) send_frame(desk_protocol::FileFrameType::chunk, payload);
    };
    auto flush_held = [&] {
      if (held) send_frame(desk_protocol::FileFrameType::chunk, *std::exchange(held, std::nullopt));
    };
    bool ready = false;
    while (std::chrono::steady_clock::now() < deadline) {
      auto frame = next_frame(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(150)));
      if (!frame) {
        // Nothing for a while: send what is still missing in the window again.
        for (std::uint64_t i = base; i < next; ++i)
          if (!acked[i]) send_chunk(i);
        flush_held();
        continue;
      }
      if (frame->type == desk_protocol::FileFrameType::done) return true;  // may overtake the last Ack
      if (frame->type == desk_protocol::FileFrameType::error && frame->payload != kNoReceive) return false;
      if (frame->type == desk_protocol::FileFrameType::meta) ready = true;
      if (frame->type == desk_protocol::FileFrameType::ack && ready) {
        const std::uint64_t b = desk_protocol::get_u32(frame->payload);
        const std::uint32_t m = desk_protocol::get_u32(std::string_view(frame->payload).substr(4));
        for (std::uint64_t i = 0; i < std::min(b, chunks); ++i) acked[i] = true;
        for (std::uint64_t j = 0; j < desk_protocol::kAckBits; ++j)
          if (b + j < chunks && (m >> j) & 1U) acked[b + j] = true;
        while (base < chunks && acked[base]) ++base;
      }
      if (ready) {
        while (next < chunks && next < base + 16) send_chunk(next++);
        flush_held();
      }
    }
    return false;
  }

 private:
  explicit ViewerPeer(std::uint16_t relay_port) {
    connection_ = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(relay_port);
    ::connect(connection_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }

  static bool wait_readable(int fd, Deadline deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(left.count())) > 0;
  }

  platform::UniqueFd listener_;
  platform::UniqueFd connection_;
  std::uint16_t port_ = 0;
  desk_protocol::ChannelReceiveBuffer buffer_;
  std::uint32_t id_ = 0;
};

}  // namespace quenlo::files::testing
